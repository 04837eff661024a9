#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/duration_text.h"

namespace quenlo::support {
namespace {

TEST(DurationText, TakesTheLargestWholeUnitAndDropsTrailingZeros) {
  using std::chrono::nanoseconds;
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {1'500'000'000, "1.5s"}, {12'345'600, "12.3456ms"}, {850, "850ns"},     {1'000'000'000, "1s"},
      {999, "999ns"},          {1'000, "1µs"},          {1'001, "1.001µs"}, {18'858'778, "18.858778ms"},
      {0, "0ns"},              {60'000'000'001, "60.000000001s"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(duration_text(nanoseconds(count)), text) << count;
}

}  // namespace
}  // namespace quenlo::support
