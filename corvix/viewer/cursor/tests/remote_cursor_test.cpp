#include "cursor/remote_cursor.h"

#include <gtest/gtest.h>

#include "base/log.h"

namespace corvix::viewer {
namespace {

using namespace std::chrono_literals;
using TimePoint = RemoteCursor::TimePoint;

const TimePoint kStart = TimePoint{} + 1h;

CursorShape shape(std::uint32_t width, std::uint32_t height, std::uint8_t alpha, std::int32_t hx = 0,
                  std::int32_t hy = 0) {
  CursorShape s;
  s.width = width;
  s.height = height;
  s.hotspot_x = hx;
  s.hotspot_y = hy;
  for (std::uint32_t i = 0; i < width * height; ++i) s.pixels.insert(s.pixels.end(), {200, 100, 50, alpha});
  return s;
}

CursorPosition at(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, bool visible = true,
                  bool composed = false) {
  CursorPosition p;
  p.x = x;
  p.y = y;
  p.space_width = w;
  p.space_height = h;
  p.visible = visible;
  p.composed = composed;
  return p;
}

class RemoteCursorTest : public ::testing::Test {
 protected:
  ~RemoteCursorTest() override { zembrik::log::set_sink({}); }
  RemoteCursor cursor;
};

TEST_F(RemoteCursorTest, ReasonsBeforeEverythingHasArrived) {
  EXPECT_EQ(cursor.arrow_reason(), "还没收到光标形状（带外通道 / 被控端太老）");
  cursor.on_client_size(1920, 1080, kStart);
  cursor.on_shape(shape(32, 32, 255), true, kStart);
  EXPECT_EQ(cursor.arrow_reason(), "还没收到光标位置回传");
  EXPECT_FALSE(cursor.should_draw());
  cursor.on_position(at(100, 100, 1920, 1080), kStart);
  EXPECT_EQ(cursor.arrow_reason(), std::nullopt);
  EXPECT_TRUE(cursor.should_draw());
  cursor.on_position(at(100, 100, 1920, 1080, true, true), kStart);
  EXPECT_EQ(cursor.arrow_reason(), "被控端把光标压进画面了（compose），控制端画了就是两个");
  EXPECT_FALSE(cursor.should_draw());
}

TEST_F(RemoteCursorTest, ShapeWithoutTextureOrNearlyTransparent) {
  std::vector<std::string> lines;
  zembrik::log::set_sink([&](zembrik::log::Level, std::string_view, std::string_view line) { lines.emplace_back(line); });
  cursor.on_shape(shape(8, 8, 255), false, kStart);
  EXPECT_EQ(cursor.arrow_reason(), "光标纹理没建成（形状尺寸异常，见日志）");
  cursor.on_shape(shape(8, 8, 0), true, kStart);
  EXPECT_EQ(cursor.arrow_reason(), "形状几乎全透明（画了也看不见；查被控端的光标解码，见日志）");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "光标形状几乎全透明（8×8，不透明像素 0.0%）—— 画了也看不见，系统箭头会被还给用户（见 should_draw）");
}

TEST_F(RemoteCursorTest, PremultipliesColoursByAlpha) {
  const std::vector<std::uint8_t> pixels{200, 100, 50, 128, 255, 255, 255, 255, 9, 9, 9, 0};
  EXPECT_EQ(premultiply(pixels, 3, 1), (std::vector<std::uint8_t>{100, 50, 25, 128, 255, 255, 255, 255, 0, 0, 0, 0}));
}

TEST_F(RemoteCursorTest, ArrowSizeFollowsDpiWithinHalfToThreeTimesThePictureScale) {
  struct Case {
    std::uint32_t shape;
    double dpi_scale;
    std::uint32_t client_w, client_h;
    double drawn;
  };
  for (const Case& c : {Case{32, 1.0, 960, 540, 32}, Case{32, 1.5, 960, 540, 48}, Case{128, 1.0, 1920, 1080, 64}}) {
    RemoteCursor r;
    r.set_dpi_scale(c.dpi_scale);
    r.on_client_size(c.client_w, c.client_h, kStart);
    r.on_remote_size(1920, 1080, kStart);
    r.on_shape(shape(c.shape, c.shape, 255), true, kStart);
    r.on_position(at(10, 10, 1920, 1080), kStart);
    EXPECT_DOUBLE_EQ(r.arrow_size().first, c.drawn);
    EXPECT_DOUBLE_EQ(r.arrow_size().second, c.drawn);
  }
}

TEST_F(RemoteCursorTest, HotspotPlacesTheArrowCorner) {
  cursor.on_client_size(1920, 1080, kStart);
  cursor.on_shape(shape(32, 32, 255, 10, 20), true, kStart);
  cursor.on_position(at(100, 200, 1920, 1080), kStart);
  EXPECT_EQ(cursor.arrow_pos(), (std::pair{100.0, 200.0}));
  EXPECT_EQ(cursor.remote_reading(), (std::pair<std::uint16_t, std::uint16_t>{3755, 13350}));
}

TEST_F(RemoteCursorTest, ReportsBeyondTheEightPixelMarginAreNotDrawn) {
  cursor.on_client_size(1920, 1080, kStart);
  cursor.on_shape(shape(32, 32, 255), true, kStart);
  cursor.on_position(at(-20, 100, 1920, 1080), kStart);
  EXPECT_FALSE(cursor.drawable());
  cursor.on_position(at(-5, 100, 1920, 1080), kStart);
  EXPECT_TRUE(cursor.drawable());
}

TEST_F(RemoteCursorTest, NotVisibleReportsKeepTheArrowFor1200Ms) {
  cursor.on_client_size(1920, 1080, kStart);
  cursor.on_shape(shape(32, 32, 255), true, kStart);
  cursor.on_position(at(100, 100, 1920, 1080), kStart);
  cursor.on_position(at(100, 100, 1920, 1080, false), kStart + 100ms);
  EXPECT_TRUE(cursor.should_draw());
  cursor.on_client_size(1920, 1080, kStart + 1299ms);
  EXPECT_TRUE(cursor.should_draw());
  cursor.on_client_size(1920, 1080, kStart + 1300ms);
  EXPECT_FALSE(cursor.should_draw());
  EXPECT_EQ(cursor.arrow_reason(), "被控端说光标不可见，且已超过 1.2 秒没有新读数");
}

TEST_F(RemoteCursorTest, LocalMovesHoldTheArrowFor150Ms) {
  cursor.on_client_size(1920, 1080, kStart);
  cursor.on_shape(shape(32, 32, 255), true, kStart);
  cursor.on_position(at(100, 100, 1920, 1080), kStart);
  cursor.on_local_move(500, 500, kStart + 10ms);
  cursor.on_position(at(300, 300, 1920, 1080), kStart + 100ms);
  EXPECT_EQ(cursor.arrow_pos(), (std::pair{500.0, 500.0}));
  cursor.on_position(at(300, 300, 1920, 1080), kStart + 160ms);
  EXPECT_EQ(cursor.arrow_pos(), (std::pair{300.0, 300.0}));
}

TEST_F(RemoteCursorTest, EmptyClientGivesNoPictureAndNothingDrawable) {
  cursor.on_client_size(0, 0, kStart);
  cursor.on_shape(shape(32, 32, 255), true, kStart);
  cursor.on_position(at(100, 100, 1920, 1080), kStart);
  EXPECT_EQ(cursor.picture_rect(), PictureRect{});
  EXPECT_FALSE(cursor.drawable());
}

TEST_F(RemoteCursorTest, RedrawAndSystemCursorFollowWhatIsOnTheScreen) {
  cursor.on_client_size(1920, 1080, kStart);
  cursor.on_shape(shape(32, 32, 255), true, kStart);
  cursor.on_position(at(100, 100, 1920, 1080), kStart);
  EXPECT_TRUE(cursor.redraw_wanted());
  EXPECT_FALSE(cursor.hide_system_cursor_wanted(kStart));
  cursor.note_drawn(kStart);
  EXPECT_FALSE(cursor.redraw_wanted());
  EXPECT_TRUE(cursor.hide_system_cursor_wanted(kStart));
  cursor.on_local_move(400, 400, kStart + 300ms);
  EXPECT_TRUE(cursor.redraw_wanted());
  EXPECT_FALSE(cursor.hide_system_cursor_wanted(kStart + 300ms));
  cursor.on_position(at(1, 1, 1920, 1080, true, true), kStart + 600ms);
  EXPECT_TRUE(cursor.redraw_wanted());  // the arrow on the screen has to go
  cursor.note_drawn(kStart + 600ms);
  EXPECT_FALSE(cursor.redraw_wanted());
}

}  // namespace
}  // namespace corvix::viewer
