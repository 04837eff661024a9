#include "rdp/overlay_holes.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvix::rdp {
namespace {

TEST(WindowCuts, ClipsToTheWindowAndDropsOutsiders) {
  const Rect pane{100, 50, 400, 300};
  const auto cut = window_cuts(pane, {100, 50, 400, 300},
                               {{0, 0, 50, 50},          // outside
                                {80, 40, 60, 30},        // overlaps the top left corner
                                {450, 300, 500, 500},    // runs past the bottom right
                                {200, 100, 0, 10},       // empty
                                {std::numeric_limits<std::int32_t>::max() - 1, 60, 10, 10}});
  EXPECT_EQ(cut.w, 400);
  EXPECT_EQ(cut.h, 300);
  ASSERT_EQ(cut.cuts.size(), 2u);
  EXPECT_EQ(cut.cuts[0], (Rect{0, 0, 40, 20}));
  EXPECT_EQ(cut.cuts[1], (Rect{350, 250, 50, 50}));
  EXPECT_TRUE(window_cuts(pane, {}, {}).cuts.empty());
}

TEST(WindowCuts, PaneWithoutAreaUsesTheWindowsPlace) {
  const auto cut = window_cuts({0, 0, 0, 0}, {10, 20, 0, 0}, {{10, 20, 5, 5}});
  EXPECT_EQ(cut.w, 1);
  EXPECT_EQ(cut.h, 1);
  ASSERT_EQ(cut.cuts.size(), 1u);
  EXPECT_EQ(cut.cuts[0], (Rect{0, 0, 1, 1}));
}

}  // namespace
}  // namespace corvix::rdp
