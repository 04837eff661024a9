// Output mapping: which rectangle wins, the aspect note, the description and
// the conversions between picture, desktop and normalised coordinates.
#include "capture/output_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenlo::cap {
namespace {

constexpr const char* kCapturedSource = "按被抓那块输出的 DesktopCoordinates 定位（DDA 自己的答案）";

// Runs first: the process-wide state is still as the process started.
TEST(OutputMapping, ProcessWideStateInOrder) {
  EXPECT_TRUE(std::holds_alternative<NoMapping>(desktop_to_frame(0, 0)));
  EXPECT_FALSE(normalized_to_desktop(0, 0));
  EXPECT_FALSE(current_output_mapping());
  EXPECT_EQ(coordinate_space(), CoordinateSpace::undeclared);

  // A relative difference of exactly 0.02 is no disagreement.
  const OutputMapping even = compute_output_mapping({0, 0, 100, 100}, std::nullopt, DesktopRect{0, 0, 51, 1}, 50, 1);
  EXPECT_EQ(describe_output_mapping(even),
            std::string("坐标映射（") + kCapturedSource +
                "）：DPI 感知：未声明（老路径，坐标可能不是物理像素）；画面 50x1 像素 ←→ 桌面 (0,0)-(51,1) 共 "
                "51x1；虚拟桌面原点 (0,0) 尺寸 100x100");

  enable_per_monitor_dpi();
  EXPECT_EQ(coordinate_space(), CoordinateSpace::physical_pixels);
  const OutputMapping rotated =
      compute_output_mapping({0, 0, 1920, 1080}, std::nullopt, DesktopRect{0, 0, 1920, 1080}, 1080, 1920);
  const std::string note = "；注意：画面 1080x1920 与桌面矩形 1920x1080 的比例不一致（可能被抓的显示器是旋转的）";
  EXPECT_NE(describe_output_mapping(rotated).find("：坐标空间已统一为物理像素（per-monitor DPI 感知）" + note + "；画面 1080x1920"),
            std::string::npos)
      << describe_output_mapping(rotated);
  // Turned back: the note stays until another disagreement replaces it.
  const OutputMapping back =
      compute_output_mapping({0, 0, 1920, 1080}, std::nullopt, DesktopRect{0, 0, 1920, 1080}, 1920, 1080);
  EXPECT_NE(describe_output_mapping(back).find(note), std::string::npos);

  install_output_mapping(back);
  ASSERT_TRUE(current_output_mapping());
  EXPECT_EQ(current_output_mapping()->right, 1920);
}

struct Rects {
  const char* name;
  DesktopRect desktop;
  std::optional<DesktopRect> monitor;
  std::optional<DesktopRect> captured;
  std::int32_t picture_width, picture_height;
  DesktopRect want;
  std::string source;
};

TEST(OutputMapping, TheLastUsableRectangleWins) {
  const std::vector<Rects> cases{
      {"captured rectangle", {0, 0, 2560, 1440}, DesktopRect{0, 0, 1, 1}, DesktopRect{0, 0, 2560, 1440}, 2560, 1440,
       {0, 0, 2560, 1440}, kCapturedSource},
      {"monitor only", {0, 0, 3840, 1080}, DesktopRect{1920, 0, 3840, 1080}, std::nullopt, 1920, 1080,
       {1920, 0, 3840, 1080}, "按被抓那块输出对应的显示器定位（rcMonitor）"},
      {"empty captured rectangle falls back to the monitor", {0, 0, 3840, 1080}, DesktopRect{1920, 0, 3840, 1080},
       DesktopRect{5, 5, 5, 9}, 1920, 1080, {1920, 0, 3840, 1080}, "按被抓那块输出对应的显示器定位（rcMonitor）"},
      {"neither, picture as large as the desktop", {-1920, -200, 1920, 880}, std::nullopt, std::nullopt, 3840, 1080,
       {-1920, -200, 1920, 880}, "兜底：画面尺寸与虚拟桌面一致，按整个虚拟桌面处理"},
      {"neither, other sizes", {-1920, 0, 1920, 1080}, DesktopRect{3, 3, 3, 3}, std::nullopt, 1280, 720,
       {0, 0, 1280, 720}, "兜底：没拿到被抓输出的位置，按主屏左上角处理"},
  };
  for (const Rects& c : cases) {
    SCOPED_TRACE(c.name);
    const OutputMapping m = compute_output_mapping(c.desktop, c.monitor, c.captured, c.picture_width, c.picture_height);
    EXPECT_EQ((DesktopRect{m.left, m.top, m.right, m.bottom}), c.want);
    EXPECT_EQ(m.source, c.source);
    EXPECT_EQ(m.virtual_left, c.desktop.left);
    EXPECT_EQ(m.virtual_top, c.desktop.top);
    EXPECT_EQ(m.virtual_width, c.desktop.right - c.desktop.left);
    EXPECT_EQ(m.virtual_height, c.desktop.bottom - c.desktop.top);
    EXPECT_EQ(m.picture_width, c.picture_width);
  }
}

struct Normalized {
  std::uint16_t a, b;
  MappedPoint want;
};

struct Layout {
  const char* name;
  DesktopRect desktop;
  DesktopRect output;
  std::vector<Normalized> points;
};

TEST(OutputMapping, NormalizedPointsLandOnTheOutput) {
  const std::vector<Layout> layouts{
      {"one monitor", {0, 0, 2560, 1440}, {0, 0, 2560, 1440}, {{0, 0, {0, 0, 0, 0}}, {65535, 65535, {2559, 1439, 65509, 65489}}}},
      // The far edge is the output's last pixel, never the first one past it.
      {"second monitor right of the first", {0, 0, 3840, 1080}, {1920, 0, 3840, 1080},
       {{0, 0, {1920, 0, 32767, 0}}, {65535, 65535, {3839, 1079, 65517, 65474}}, {32768, 0, {2879, 0, 49134, 0}}}},
      {"monitor left of the primary", {-1920, 0, 1920, 1080}, {-1920, 0, 0, 1080},
       {{0, 0, {-1920, 0, 0, 0}}, {65535, 0, {-1, 0, 32750, 0}}}},
      {"output reaching left of the virtual desktop", {-1920, 0, 1920, 1080}, {-2000, 0, -80, 1080},
       {{0, 0, {-2000, 0, 0, 0}}}},
      {"one-pixel output", {0, 0, 100, 100}, {7, 9, 8, 10}, {{0, 0, {7, 9, 4587, 5898}}, {65535, 65535, {7, 9, 4587, 5898}}}},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    install_output_mapping(compute_output_mapping(l.desktop, std::nullopt, l.output, l.output.right - l.output.left,
                                                  l.output.bottom - l.output.top));
    for (const Normalized& p : l.points) EXPECT_EQ(normalized_to_desktop(p.a, p.b), p.want) << p.a << "," << p.b;
  }
}

TEST(OutputMapping, DesktopPointsInThePicture) {
  // A 2560 × 1440 output read as a 1280 × 720 picture.
  install_output_mapping(compute_output_mapping({0, 0, 3840, 1440}, std::nullopt, DesktopRect{1280, 0, 3840, 1440}, 1280, 720));
  const std::vector<std::pair<std::pair<int, int>, std::optional<FramePoint>>> cases{
      {{1280, 0}, FramePoint{0, 0}},     {{3839, 1439}, FramePoint{1279, 719}}, {{1281, 1}, FramePoint{0, 0}},
      {{2560, 720}, FramePoint{640, 360}}, {{3840, 0}, std::nullopt},           {{1279, 0}, std::nullopt},
      {{1280, 1440}, std::nullopt},      {{1280, -1}, std::nullopt},
  };
  for (const auto& [point, want] : cases) {
    const FrameLocation got = desktop_to_frame(point.first, point.second);
    if (want)
      EXPECT_EQ(std::get<FramePoint>(got), *want) << point.first << "," << point.second;
    else
      EXPECT_TRUE(std::holds_alternative<OutsideOutput>(got)) << point.first << "," << point.second;
  }
}

}  // namespace
}  // namespace quenlo::cap
