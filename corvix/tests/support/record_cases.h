// Tables of record inputs checked against both kinds of reader: JSON text
// (messages carry a position) and parsed JSON values (no position; members seen
// in name order; a repeated name keeps its later value).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/record/record.h"
#include "core/base.h"

namespace corvix::testing {

inline const std::string kSame = "<same as text>";  // the text message without its position
inline const std::string kSkip = "<not JSON>";      // the DOM parser refuses the text
inline constexpr int kEnd = -1;                       // the error stands at the end of the text

struct RecordCase {
  const char* what;
  std::string text;
  std::string text_error;  // empty: the text reads
  int column = kEnd;       // column of the text error (single-line texts)
  std::string value_error = kSame;
};

// The read gave a value when `error` is empty, else exactly that message.
template <class T>
void expect_outcome(const Result<T>& result, const std::string& error, std::string_view what) {
  if (error.empty()) {
    EXPECT_TRUE(result.ok()) << what << ": " << (result.ok() ? "" : result.error());
    return;
  }
  ASSERT_FALSE(result.ok()) << what;
  EXPECT_EQ(result.error(), error) << what;
}

template <class R>
void expect_cases(const std::vector<RecordCase>& cases) {
  for (const auto& c : cases) {
    const auto from_text = record::from_text<R>(c.text);
    const int column = c.column == kEnd ? static_cast<int>(c.text.size()) : c.column;
    expect_outcome(from_text, c.text_error.empty() ? "" : c.text_error + " at line 1 column " + std::to_string(column), c.what);

    if (c.value_error == kSkip) continue;
    const std::string& value_error = c.value_error == kSame ? c.text_error : c.value_error;
    const auto parsed = record::Json::parse(c.text);
    const auto inspected = record::from_value<R>(parsed);
    auto copy = parsed;
    const auto taken = record::from_value<R>(std::move(copy));
    for (const auto* result : {&inspected, &taken}) expect_outcome(*result, value_error, std::string(c.what) + " (value)");
    if (value_error.empty() && inspected.ok() && taken.ok()) {
      EXPECT_EQ(inspected.value(), taken.value()) << c.what;
    }
  }
}

}  // namespace corvix::testing
