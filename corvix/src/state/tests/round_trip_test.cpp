// Whatever a writer writes, the reader of the same form reads back unchanged.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "state/tab_config.h"
#include "tab_generator.h"

namespace corvix {
namespace {

TEST(RoundTrip, GeneratedTabsThroughEveryForm) {
  std::mt19937 rng(20261215);
  for (int i = 0; i < 400; ++i) {
    const TabConfig tab = testing::random_tab(rng);
    for (const std::string& text : {tab_config_to_json(tab), tab_config_to_json_pretty(tab)}) {
      const auto back = tab_config_from_json_text(text);
      ASSERT_TRUE(back.ok()) << back.error() << "\n" << text;
      ASSERT_EQ(back.value(), tab) << text;
    }
    const Json value = tab_config_to_value(tab);
    const auto inspected = tab_config_from_json_ref(value);
    ASSERT_TRUE(inspected.ok()) << inspected.error();
    ASSERT_EQ(inspected.value(), tab);
    const auto taken = tab_config_from_json_value(Json(value));
    ASSERT_TRUE(taken.ok()) << taken.error();
    ASSERT_EQ(taken.value(), tab);
    // The sorted text of the value reads too: no reader depends on member order.
    const auto from_dump = tab_config_from_json_text(value.dump());
    ASSERT_TRUE(from_dump.ok()) << from_dump.error();
    ASSERT_EQ(from_dump.value(), tab);
  }
}

TEST(RoundTrip, ListOfFullTabs) {
  const std::string text = testing::full_tabs_text(20);
  const auto tabs = record::from_text<std::vector<TabConfig>>(text);
  ASSERT_TRUE(tabs.ok()) << tabs.error();
  ASSERT_EQ(tabs.value().size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(tabs.value()[i], testing::full_tab(i));
  EXPECT_EQ(record::to_text(tabs.value(), record::Style::pretty), text);
}

}  // namespace
}  // namespace corvix
