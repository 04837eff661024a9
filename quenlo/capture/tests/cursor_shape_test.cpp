// Pointer shapes: forms, straight alpha, the size limit, change detection and
// the bounded failure messages.
#include "capture/cursor_shape.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>

namespace quenlo::cap {
namespace {

class ScriptedShapes final : public PointerShapeSource {
 public:
  zembrik::Result<PointerImage> pointer_shape() override {
    ++calls;
    if (images.empty()) return zembrik::Error{"no cursor"};
    PointerImage next = images.front();
    images.pop_front();
    return next;
  }
  std::deque<PointerImage> images;
  int calls = 0;
};

CapturedPicture frame(bool shape_changed, std::int32_t x = 5, std::int32_t y = 6) {
  CapturedPicture p;
  p.shape_changed = shape_changed;
  p.pointer = {x, y, true};
  return p;
}

PointerImage image(std::uint32_t w, std::uint32_t h, std::uint32_t fill, std::int32_t hot_x = 0,
                   std::int32_t hot_y = 0) {
  return {w, h, hot_x, hot_y, std::vector<std::uint32_t>(std::size_t{w} * h, fill)};
}

TEST(CursorShape, FormsOfTheImage) {
  const std::vector<std::pair<std::vector<std::uint32_t>, CursorForm>> cases{
      {{0, 0xFF000000, 0xFFFFFFFF}, CursorForm::monochrome},
      {{0, 0}, CursorForm::monochrome},
      {{0, 0xFFFF0000, 0xFF000000}, CursorForm::masked_colour},
      {{0xFF000000, 0x80400000}, CursorForm::colour},
      {{0x01010101}, CursorForm::colour},
  };
  for (const auto& [pixels, form] : cases)
    EXPECT_EQ(cursor_form_of({static_cast<std::uint32_t>(pixels.size()), 1, 0, 0, pixels}), form);
}

TEST(CursorShape, StraightAlphaFromPremultiplied) {
  // 0xAARRGGBB in, blue-green-red-alpha bytes out.
  const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> cases{
      {0x00000000, {0, 0, 0, 0}},         {0xFFFFFFFF, {255, 255, 255, 255}}, {0x80400000, {0, 0, 128, 128}},
      {0x80808080, {255, 255, 255, 128}}, {0x01010001, {255, 0, 255, 1}},     {0x10FF0000, {0, 0, 255, 16}},
      {0x00FFFFFF, {0, 0, 0, 0}},
  };
  for (const auto& [argb, bgra] : cases) EXPECT_EQ(straight_bgra({1, 1, 0, 0, {argb}}), bgra) << std::hex << argb;
  // Pixels the display did not send stay transparent.
  EXPECT_EQ(straight_bgra({2, 1, 0, 0, {0xFF0000FF}}), (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 0, 0}));
}

TEST(CursorShape, StoresOnlyRealChanges) {
  ScriptedShapes source;
  CursorShapeState state;
  std::ostringstream out;

  // No change reported: the position moves, nothing is fetched.
  EXPECT_FALSE(read_cursor_shape(state, source, frame(false, 40, 50), out));
  EXPECT_EQ(source.calls, 0);
  EXPECT_EQ(state.pointer_x, 40);
  EXPECT_EQ(state.pointer_y, 50);
  EXPECT_TRUE(state.visible);
  EXPECT_FALSE(state.pixels);

  source.images = {image(48, 48, 0xFF112233, 3, 4), image(48, 48, 0xFF112233, 3, 4), image(48, 48, 0xFF112233, 9, 9),
                   image(32, 32, 0xFFFFFFFF, 1, 2)};
  EXPECT_TRUE(read_cursor_shape(state, source, frame(true), out));
  ASSERT_TRUE(state.pixels);
  EXPECT_EQ(state.pixels->size(), 48u * 48u * 4u);
  EXPECT_EQ((*state.pixels)[0], 0x33);
  EXPECT_EQ((*state.pixels)[3], 0xFF);
  EXPECT_EQ(state.shape_changes, 1u);
  // The same shape again, and the same pixels with another hotspot: kept as it was.
  EXPECT_FALSE(read_cursor_shape(state, source, frame(true), out));
  EXPECT_FALSE(read_cursor_shape(state, source, frame(true), out));
  EXPECT_EQ(state.shape_changes, 1u);
  EXPECT_EQ(state.hotspot_x, 3);
  EXPECT_EQ(state.hotspot_y, 4);
  EXPECT_TRUE(read_cursor_shape(state, source, frame(true), out));
  EXPECT_EQ(state.shape_changes, 2u);
  EXPECT_EQ(state.width, 32u);
  EXPECT_EQ(state.hotspot_x, 1);
  EXPECT_EQ(state.type_counts[static_cast<std::size_t>(CursorForm::masked_colour)], 3u);
  EXPECT_EQ(state.type_counts[static_cast<std::size_t>(CursorForm::monochrome)], 1u);
  // Announced once, for the first shape.
  EXPECT_EQ(out.str(), "  [cursor] 首个光标 48x48 热点 (3,4)\n");
}

TEST(CursorShape, RefusedShapesKeepTheLastGoodOneAndPrintThreeTimes) {
  ScriptedShapes source;
  CursorShapeState state;
  std::ostringstream out;
  source.images = {image(16, 16, 0xFF000000, 2, 2), image(257, 10, 0xFF000000), image(10, 513, 0x80000000),
                   image(0, 10, 0)};
  ASSERT_TRUE(read_cursor_shape(state, source, frame(true), out));
  out.str("");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(read_cursor_shape(state, source, frame(true), out));
  // The fourth failure: the fetch itself fails, counted but not printed.
  EXPECT_FALSE(read_cursor_shape(state, source, frame(true), out));
  EXPECT_EQ(state.failures, 4u);
  EXPECT_EQ(state.width, 16u);
  EXPECT_EQ(state.hotspot_x, 2);
  EXPECT_EQ(state.shape_changes, 1u);
  EXPECT_EQ(out.str(),
            "  [cursor] 形状解不出来 type=1 257x10 pitch=1028 got=10280\n"
            "  [cursor] 形状解不出来 type=2 10x513 pitch=40 got=20520\n"
            "  [cursor] 形状解不出来 type=1 0x10 pitch=0 got=0\n");
  // The largest shape taken.
  source.images = {image(256, 512, 0xFFFFFFFF)};
  EXPECT_TRUE(read_cursor_shape(state, source, frame(true), out));
  EXPECT_EQ(state.pixels->size(), 256u * 512u * 4u);
}

TEST(CursorShape, FailedFetchIsPrinted) {
  ScriptedShapes source;
  CursorShapeState state;
  std::ostringstream out;
  EXPECT_FALSE(read_cursor_shape(state, source, frame(true), out));
  EXPECT_EQ(state.failures, 1u);
  EXPECT_EQ(out.str(), "  [cursor] GetFramePointerShape 失败：no cursor\n");
}

}  // namespace
}  // namespace quenlo::cap
