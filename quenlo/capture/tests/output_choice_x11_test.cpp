#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/output_choice.h"

namespace quenlo::cap {
namespace {

// The suite's Xvfb has one monitor at the origin.
TEST(OutputChoiceX11, XvfbScreenIsThePhysicalMainScreen) {
  auto facts = x11_output_facts();
  ASSERT_TRUE(facts) << facts.error();
  ASSERT_EQ(facts.value().size(), 1u);
  EXPECT_TRUE(facts.value()[0].attached);
  std::vector<std::string> log;
  output_presence().store(0);
  EXPECT_EQ(pick_capture_output([&](std::string_view line) { log.emplace_back(line); }), 0u);
  EXPECT_EQ(output_presence().load(), 1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("抓屏输出选择：适配0/输出0（物理屏·主屏）；候选 [输出0:", 0), 0u) << log[0];
}

}  // namespace
}  // namespace quenlo::cap
