#include "stream/duplicate_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvix::viewer::stream {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DuplicateFilter, Fnv1aMatchesThePublishedValues) {
  EXPECT_EQ(fnv1a64({}), 0xcbf29ce484222325ull);
  const std::string a = "a";
  EXPECT_EQ(fnv1a64({reinterpret_cast<const std::uint8_t*>(a.data()), a.size()}), 0xaf63dc4c8601ec8cull);
}

TEST(DuplicateFilter, Verdicts) {
  const Bytes p1{1, 2, 3}, p2{4, 5, 6}, p3{7, 8, 9}, idr{0x65, 1};
  struct Step {
    const Bytes* picture;
    bool key;
    bool reference;
    DuplicateVerdict verdict;
  };
  const std::vector<Step> steps = {
      {&idr, true, true, DuplicateVerdict::pass},
      {&idr, true, true, DuplicateVerdict::pass},    // an IDR twice is never dropped
      {&p1, false, false, DuplicateVerdict::pass},
      {&p1, false, false, DuplicateVerdict::dup},    // the last one again
      {&p2, false, true, DuplicateVerdict::pass},
      {&p2, false, true, DuplicateVerdict::dup},     // a reference picture repeated straight away
      {&p1, false, false, DuplicateVerdict::dup_old},  // an older non-reference twin
      {&p3, false, true, DuplicateVerdict::pass},
      {&p2, false, true, DuplicateVerdict::pass},    // an older twin that is a reference picture passes
  };
  DuplicateFilter filter;
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(filter.judge(*steps[i].picture, steps[i].key, steps[i].reference), steps[i].verdict) << "step " << i;
}

TEST(DuplicateFilter, RemembersTheLast128) {
  DuplicateFilter filter;
  for (std::uint8_t i = 0; i < 130; ++i) EXPECT_EQ(filter.judge(Bytes{i, 0}, false, false), DuplicateVerdict::pass);
  EXPECT_EQ(filter.recent(), kRecentPictures);
  EXPECT_EQ(filter.judge(Bytes{1, 0}, false, false), DuplicateVerdict::pass);  // fell out of the ring
  EXPECT_EQ(filter.judge(Bytes{100, 0}, false, false), DuplicateVerdict::dup_old);
}

}  // namespace
}  // namespace corvix::viewer::stream
