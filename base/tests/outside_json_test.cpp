#include "base/record/outside_json.h"

#include <gtest/gtest.h>

namespace zembrik::record {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(OutsideJson, NestingBeyondTheAllowanceIsRefusedBeforeParsing) {
  ASSERT_TRUE(parse_outside_json(nested(127)));
  for (const std::size_t depth : {128u, 100000u}) {
    const auto refused = parse_outside_json(nested(depth));
    ASSERT_FALSE(refused) << depth;
    EXPECT_TRUE(too_deep(refused.failure()));
    EXPECT_EQ(refused.kind(), ErrorKind::invalid_data);
  }
  // Unclosed brackets count as well: the text need not parse to be refused.
  EXPECT_TRUE(too_deep(parse_outside_json(std::string(100000, '[')).failure()));
  EXPECT_TRUE(too_deep(parse_outside_json("{\"a\":" + std::string(64, '[') + std::string(64, '{')).failure()));
}

TEST(OutsideJson, BracketsInsideStringsAreText) {
  const auto quoted = parse_outside_json("{\"a\":\"" + std::string(500, '[') + "\\\"[\"}");
  ASSERT_TRUE(quoted);
  EXPECT_EQ(quoted.value().at("a").get<std::string>().size(), 502u);
  EXPECT_TRUE(parse_outside_json("[\"\\\\\"," + nested(126) + "]"));
}

TEST(OutsideJson, TextThatIsNotJsonGivesTheParsersMessage) {
  const auto refused = parse_outside_json("{\"a\":");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(too_deep(refused.failure()));
  EXPECT_NE(refused.error().find("parse error"), std::string::npos) << refused.error();
  EXPECT_FALSE(parse_outside_json(""));
}

}  // namespace
}  // namespace zembrik::record
