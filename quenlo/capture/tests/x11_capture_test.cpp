// The X11 capture against a real server: pictures read back exactly, Damage
// and the pointer decide between pictures, empty frames and time-outs, and
// the self-healing capture survives an X error and a change of screen size.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>
#include <xcb/shm.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>

#include "capture/cursor_shape.h"
#include "capture/duplication_capture.h"
#include "capture/output_mapping.h"
#include "capture/x11_output_source.h"
#include "x11_desktop.h"

namespace quenlo::cap {
namespace {

using namespace std::chrono_literals;
using testing::pattern_pixel;
using testing::X11Desktop;

constexpr auto kLimit = 10s;

std::uint32_t rgb_at(const CapturedPicture& p, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* px = p.pixels.data() + std::size_t{y} * p.stride + std::size_t{x} * 4;
  return std::uint32_t{px[2]} << 16 | std::uint32_t{px[1]} << 8 | px[0];
}

// Whether the picture shows the pattern from desktop column `left` on.
::testing::AssertionResult shows_pattern(const CapturedPicture& p, std::uint32_t left) {
  for (std::uint32_t y = 0; y < p.height; ++y)
    for (std::uint32_t x = 0; x < p.width; ++x)
      if (rgb_at(p, x, y) != pattern_pixel(left + x, y))
        return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << std::hex << rgb_at(p, x, y)
                                             << ", not " << pattern_pixel(left + x, y);
  return ::testing::AssertionSuccess();
}

// Acquires until `wanted` holds for an outcome, for at most kLimit.
AcquireOutcome acquire_until(OutputCapture& capture, const std::function<bool(const AcquireOutcome&)>& wanted) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  AcquireOutcome outcome = FrameTimeout{};
  while (std::chrono::steady_clock::now() < deadline) {
    outcome = capture.acquire_next_frame(100);
    if (wanted(outcome)) break;
  }
  return outcome;
}

std::optional<CapturedPicture> healed_picture(DuplicationCapture& capture,
                                              const std::function<bool(const DuplicationCapture&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto got = capture.acquire(100);
    if (got && got.value() && done(capture)) return got.value();
  }
  return std::nullopt;
}

bool is_picture(const AcquireOutcome& o) {
  const auto* p = std::get_if<CapturedPicture>(&o);
  return p && !p->empty;
}

// Opens X11 captures and remembers the shared segment of the last one.
class RecordingSource final : public OutputSource {
 public:
  zembrik::Result<std::unique_ptr<OutputCapture>> open_output(std::uint32_t index) override {
    auto opened = x11.open_x11_output(index);
    if (!opened) return std::move(opened).failure();
    last_segment = opened.value()->shared_segment();
    return std::unique_ptr<OutputCapture>(std::move(opened).value());
  }
  X11OutputSource x11{""};
  std::uint32_t last_segment = 0;
};

class X11Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop.connected()) << "no X server at DISPLAY";
    desktop.show_pattern();
  }
  X11Desktop desktop;
  X11OutputSource source{""};
};

TEST_F(X11Capture, PaintedPatternReadsBackByteExactThenOnlyChangesComeAgain) {
  auto opened = source.open_x11_output(0);
  ASSERT_TRUE(opened) << opened.error();
  X11OutputCapture& capture = *opened.value();
  ASSERT_EQ(capture.mode(), (ModeSize{desktop.width(), desktop.height()}));

  AcquireOutcome first = capture.acquire_next_frame(1000);
  ASSERT_TRUE(is_picture(first));
  const CapturedPicture& picture = std::get<CapturedPicture>(first);
  EXPECT_EQ(picture.width, desktop.width());
  EXPECT_EQ(picture.stride, picture.width * 4);
  EXPECT_EQ(picture.pixels.size(), std::size_t{picture.stride} * picture.height);
  EXPECT_GT(picture.present_time, 0);
  EXPECT_TRUE(picture.shape_changed);
  EXPECT_EQ(picture.pointer, (PointerPosition{desktop.width() / 2, desktop.height() / 2, true}));
  EXPECT_TRUE(shows_pattern(picture, 0));
  // The first picture is new all over.
  ASSERT_TRUE(picture.changed_known);
  EXPECT_EQ(std::vector<DesktopRect>(picture.changed.begin(), picture.changed.end()),
            (std::vector<DesktopRect>{{0, 0, static_cast<std::int32_t>(picture.width),
                                       static_cast<std::int32_t>(picture.height)}}));

  // Nothing changed: the wait runs out.
  EXPECT_TRUE(std::holds_alternative<FrameTimeout>(capture.acquire_next_frame(300)));

  // Only the pointer moved: an empty frame with the new position.
  desktop.warp_pointer(100, 200);
  AcquireOutcome moved = acquire_until(capture, [](const AcquireOutcome& o) {
    return std::holds_alternative<CapturedPicture>(o);
  });
  ASSERT_TRUE(std::holds_alternative<CapturedPicture>(moved));
  EXPECT_TRUE(std::get<CapturedPicture>(moved).empty);
  EXPECT_EQ(std::get<CapturedPicture>(moved).present_time, 0);
  EXPECT_EQ(std::get<CapturedPicture>(moved).pointer, (PointerPosition{100, 200, true}));

  // A painted rectangle: a new picture that shows it.
  desktop.fill(10, 20, 30, 40, 0x123456);
  AcquireOutcome painted = acquire_until(capture, is_picture);
  ASSERT_TRUE(is_picture(painted));
  const CapturedPicture& after = std::get<CapturedPicture>(painted);
  EXPECT_EQ(rgb_at(after, 10, 20), 0x123456u);
  EXPECT_EQ(rgb_at(after, 39, 59), 0x123456u);
  EXPECT_EQ(rgb_at(after, 40, 60), pattern_pixel(40, 60));
  EXPECT_GT(after.present_time, picture.present_time);
  // The changed part holds the rectangle and little else (the server may
  // add the pointer's own drawing).
  ASSERT_TRUE(after.changed_known);
  ASSERT_FALSE(after.changed.empty());
  DesktopRect box = after.changed[0];
  std::int64_t area = 0;
  for (const DesktopRect& r : after.changed) {
    box = {std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
           std::max(box.bottom, r.bottom)};
    area += std::int64_t{r.right - r.left} * (r.bottom - r.top);
  }
  EXPECT_LE(box.left, 10);
  EXPECT_LE(box.top, 20);
  EXPECT_GE(box.right, 40);
  EXPECT_GE(box.bottom, 60);
  EXPECT_LT(area, std::int64_t{after.width} * after.height / 10);

  // Another change further down: the whole picture is the screen, byte for
  // byte, though only the rows that changed are read each time.
  desktop.fill(200, 300, 20, 10, 0x654321);
  AcquireOutcome second = acquire_until(capture, is_picture);
  ASSERT_TRUE(is_picture(second));
  const CapturedPicture& again = std::get<CapturedPicture>(second);
  const auto inside = [](std::uint32_t x, std::uint32_t y, std::uint32_t left, std::uint32_t top, std::uint32_t w,
                         std::uint32_t h) { return x >= left && x < left + w && y >= top && y < top + h; };
  for (std::uint32_t y = 0; y < again.height; ++y)
    for (std::uint32_t x = 0; x < again.width; ++x) {
      const std::uint32_t want = inside(x, y, 10, 20, 30, 40)    ? 0x123456u
                                 : inside(x, y, 200, 300, 20, 10) ? 0x654321u
                                                                  : pattern_pixel(x, y);
      ASSERT_EQ(rgb_at(again, x, y), want) << "pixel (" << x << "," << y << ")";
    }
}

TEST_F(X11Capture, SurvivesAnXError) {
  // Another client takes the segment away: the next read fails on the server.
  {
    auto opened = source.open_x11_output(0);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(is_picture(opened.value()->acquire_next_frame(1000)));
    xcb_shm_detach(desktop.connection(), opened.value()->shared_segment());
    desktop.fill(0, 0, 8, 8, 0xff0000);
    AcquireOutcome lost = acquire_until(*opened.value(), [](const AcquireOutcome& o) {
      return !std::holds_alternative<FrameTimeout>(o);
    });
    ASSERT_TRUE(std::holds_alternative<OutputLost>(lost));
    EXPECT_NE(std::get<OutputLost>(lost).reason.find("X error"), std::string::npos) << std::get<OutputLost>(lost).reason;
  }

  RecordingSource recording;
  std::ostringstream out;
  DuplicationCapture capture(recording, steady_heal_clock(), out, {});
  ASSERT_TRUE(capture.rebuild());
  ASSERT_TRUE(healed_picture(capture, [](const DuplicationCapture&) { return true; }));
  xcb_shm_detach(desktop.connection(), recording.last_segment);
  desktop.fill(50, 60, 10, 10, 0x00ff00);
  auto healed = healed_picture(capture, [](const DuplicationCapture& c) { return c.stats().rebuilds_ok == 1; });
  ASSERT_TRUE(healed) << out.str();
  EXPECT_EQ(capture.stats().access_lost, 1u);
  EXPECT_EQ(capture.stats().size_changes, 0u);
  EXPECT_EQ(rgb_at(*healed, 55, 65), 0x00ff00u);
  EXPECT_EQ(rgb_at(*healed, 100, 100), pattern_pixel(100, 100));
}

TEST_F(X11Capture, ScreenSizeChangeReopensWithTheNewSize) {
  const std::uint16_t w = desktop.width();
  const std::uint16_t h = desktop.height();
  struct Restore {
    X11Desktop& d;
    std::uint16_t w, h;
    ~Restore() { d.set_screen_size(w, h); }
  } restore{desktop, w, h};

  std::ostringstream out;
  DuplicationCapture capture(source, steady_heal_clock(), out, {});
  ASSERT_TRUE(capture.rebuild());
  ASSERT_TRUE(healed_picture(capture, [](const DuplicationCapture&) { return true; }));

  ASSERT_TRUE(desktop.set_screen_size(800, 600));
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (capture.stats().size_changes == 0 && std::chrono::steady_clock::now() < deadline) (void)capture.acquire(100);
  ASSERT_EQ(capture.stats().size_changes, 1u) << out.str();
  EXPECT_EQ(capture.mode(), (ModeSize{800, 600}));
  desktop.fill(0, 0, 4, 4, 0x0000ff);
  auto smaller = healed_picture(capture, [](const DuplicationCapture&) { return true; });
  ASSERT_TRUE(smaller);
  EXPECT_EQ(smaller->width, 800u);
  EXPECT_EQ(smaller->height, 600u);
  EXPECT_EQ(rgb_at(*smaller, 799, 599), pattern_pixel(799, 599));

  ASSERT_TRUE(desktop.set_screen_size(w, h));
  auto again = healed_picture(capture, [](const DuplicationCapture& c) { return c.stats().size_changes == 2; });
  ASSERT_TRUE(again) << out.str();
  EXPECT_EQ(again->width, w);
  EXPECT_EQ(capture.stats().rebuilds_failed, 0u);
}

// The index of the output whose monitor rectangle is `wanted`.
std::optional<std::uint32_t> output_at(X11OutputSource& source, const DesktopRect& wanted) {
  for (std::uint32_t i = 0; i < 8; ++i) {
    auto opened = source.open_x11_output(i);
    if (!opened) return std::nullopt;
    if (opened.value()->monitor() == wanted) return i;
  }
  return std::nullopt;
}

TEST_F(X11Capture, MonitorsMapToTheirPartOfTheScreen) {
  struct Cleanup {
    X11Desktop& d;
    ~Cleanup() {
      for (const char* name : {"CAP-LEFT", "CAP-RIGHT", "CAP-NEG"}) d.delete_monitor(name);
    }
  } cleanup{desktop};
  ASSERT_TRUE(desktop.set_monitor("CAP-LEFT", 0, 0, 640, 900));
  ASSERT_TRUE(desktop.set_monitor("CAP-RIGHT", 640, 0, 640, 900));

  const auto right_index = output_at(source, {640, 0, 1280, 900});
  ASSERT_TRUE(right_index);
  auto right = source.open_x11_output(*right_index);
  ASSERT_TRUE(right) << right.error();
  EXPECT_EQ(right.value()->captured(), (DesktopRect{640, 0, 1280, 900}));
  AcquireOutcome first = right.value()->acquire_next_frame(1000);
  ASSERT_TRUE(is_picture(first));
  EXPECT_TRUE(shows_pattern(std::get<CapturedPicture>(first), 640));

  enable_per_monitor_dpi();
  const OutputMapping mapping = compute_output_mapping(right.value()->desktop(), right.value()->monitor(),
                                                       right.value()->captured(), 640, 900);
  EXPECT_EQ(describe_output_mapping(mapping),
            "坐标映射（按被抓那块输出的 DesktopCoordinates 定位（DDA 自己的答案））：坐标空间已统一为物理像素（per-monitor "
            "DPI 感知）；画面 640x900 像素 ←→ 桌面 (640,0)-(1280,900) 共 640x900；虚拟桌面原点 (0,0) 尺寸 1280x900");
  install_output_mapping(mapping);
  EXPECT_EQ(normalized_to_desktop(0, 0), (MappedPoint{640, 0, 32767, 0}));
  EXPECT_EQ(normalized_to_desktop(65535, 65535), (MappedPoint{1279, 899, 65483, 65462}));
  EXPECT_EQ(std::get<FramePoint>(desktop_to_frame(640, 0)), (FramePoint{0, 0}));
  EXPECT_EQ(std::get<FramePoint>(desktop_to_frame(1279, 899)), (FramePoint{639, 899}));
  EXPECT_TRUE(std::holds_alternative<OutsideOutput>(desktop_to_frame(639, 0)));
  EXPECT_TRUE(std::holds_alternative<OutsideOutput>(desktop_to_frame(1280, 0)));

  auto past_last = source.open_x11_output(8);
  ASSERT_FALSE(past_last);
  EXPECT_EQ(past_last.kind(), zembrik::ErrorKind::not_found);

  // A running capture notices that its monitor changed and opens it again.
  const auto left_index = output_at(source, {0, 0, 640, 900});
  ASSERT_TRUE(left_index);
  std::ostringstream out;
  DuplicationCapture left(source, steady_heal_clock(), out, {*left_index, 0, 0, false});
  ASSERT_TRUE(left.rebuild());
  auto before = healed_picture(left, [](const DuplicationCapture&) { return true; });
  ASSERT_TRUE(before);
  EXPECT_TRUE(shows_pattern(*before, 0));
  desktop.delete_monitor("CAP-LEFT");
  ASSERT_TRUE(desktop.set_monitor("CAP-LEFT", 0, 0, 320, 900));
  ASSERT_TRUE(healed_picture(left, [](const DuplicationCapture& c) { return c.stats().rebuilds_ok == 1; })) << out.str();
  EXPECT_EQ(left.stats().access_lost, 1u);

  // A monitor that starts left of the screen: the capture reads the part on it.
  ASSERT_TRUE(desktop.set_monitor("CAP-NEG", -100, 0, 640, 900));
  const auto negative_index = output_at(source, {-100, 0, 540, 900});
  ASSERT_TRUE(negative_index);
  auto negative = source.open_x11_output(*negative_index);
  ASSERT_TRUE(negative) << negative.error();
  EXPECT_EQ(negative.value()->captured(), (DesktopRect{0, 0, 540, 900}));
  AcquireOutcome clipped = negative.value()->acquire_next_frame(1000);
  ASSERT_TRUE(is_picture(clipped));
  EXPECT_EQ(std::get<CapturedPicture>(clipped).width, 540u);
  EXPECT_TRUE(shows_pattern(std::get<CapturedPicture>(clipped), 0));
}

// Two-colour bit rows: 1 where the text has '#'.
std::vector<bool> bits(const std::vector<std::string>& rows) {
  std::vector<bool> out;
  for (const auto& row : rows)
    for (char ch : row) out.push_back(ch == '#');
  return out;
}

TEST_F(X11Capture, CursorShapesOfEveryFormAndTheSizeLimit) {
  auto opened = source.open_x11_output(0);
  ASSERT_TRUE(opened) << opened.error();
  X11OutputCapture& capture = *opened.value();
  CursorShapeState state;
  std::ostringstream out;
  ASSERT_TRUE(is_picture(capture.acquire_next_frame(1000)));

  // Waits for the frame that says the shape changed and takes it.
  const auto take_shape = [&]() -> std::optional<bool> {
    AcquireOutcome o = acquire_until(capture, [](const AcquireOutcome& got) {
      const auto* p = std::get_if<CapturedPicture>(&got);
      return p && p->shape_changed;
    });
    const auto* p = std::get_if<CapturedPicture>(&o);
    if (!p || !p->shape_changed) return std::nullopt;
    return read_cursor_shape(state, capture, *p, out);
  };
  const auto bgra = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* px = state.pixels->data() + (std::size_t{y} * state.width + x) * 4;
    return std::uint32_t{px[3]} << 24 | std::uint32_t{px[2]} << 16 | std::uint32_t{px[1]} << 8 | px[0];
  };

  const std::vector<std::string> source_rows{"####....", "####....", "####....", "####....",
                                             "########", "........", "........", "........"};
  const std::vector<std::string> mask_rows{"..######", "..######", "########", "########",
                                           "########", "########", "########", "########"};
  struct ShapeCase {
    const char* name;
    std::function<void()> set;
    CursorForm form;
    std::uint32_t w, h;
    std::int32_t hot_x, hot_y;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> pixels;  // x, y, 0xAARRGGBB
  };
  const std::vector<ShapeCase> cases{
      {"monochrome", [&] { desktop.set_core_cursor(8, 8, bits(source_rows), bits(mask_rows), 0xffffff, 0x000000, 3, 4); },
       CursorForm::monochrome, 8, 8, 3, 4,
       {{0, 0, 0x00000000}, {2, 0, 0xFFFFFFFF}, {4, 0, 0xFF000000}, {7, 7, 0xFF000000}, {7, 4, 0xFFFFFFFF}}},
      {"masked colour",
       [&] { desktop.set_core_cursor(8, 8, bits(source_rows), bits(mask_rows), 0xff0000, 0x0000ff, 1, 1); },
       CursorForm::masked_colour, 8, 8, 1, 1,
       {{1, 1, 0x00000000}, {3, 3, 0xFFFF0000}, {5, 6, 0xFF0000FF}}},
      {"colour",
       [&] {
         // Premultiplied: half-transparent red, opaque green, clear.
         std::vector<std::uint32_t> argb(24 * 24, 0x80400000);
         for (int i = 0; i < 24; ++i) argb[i] = 0xFF00FF00;
         argb[24 * 23 + 23] = 0;
         desktop.set_argb_cursor(24, 24, argb, 12, 13);
       },
       CursorForm::colour, 24, 24, 12, 13,
       {{5, 0, 0xFF00FF00}, {5, 5, 0x80800000}, {23, 23, 0x00000000}}},
  };
  std::uint64_t changes = 0;
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    ASSERT_EQ(take_shape(), std::optional<bool>(true)) << out.str();
    ++changes;
    EXPECT_EQ(state.shape_changes, changes);
    EXPECT_EQ(state.width, c.w);
    EXPECT_EQ(state.height, c.h);
    EXPECT_EQ(state.hotspot_x, c.hot_x);
    EXPECT_EQ(state.hotspot_y, c.hot_y);
    EXPECT_GE(state.type_counts[static_cast<std::size_t>(c.form)], 1u);
    for (const auto& [x, y, want] : c.pixels) EXPECT_EQ(bgra(x, y), want) << "at " << x << "," << y;
  }
  EXPECT_EQ(state.failures, 0u);

  // Too large: refused, the last good shape stays.
  desktop.set_argb_cursor(300, 40, std::vector<std::uint32_t>(300 * 40, 0xFF112233), 0, 0);
  ASSERT_EQ(take_shape(), std::optional<bool>(false));
  EXPECT_EQ(state.failures, 1u);
  EXPECT_EQ(state.width, 24u);
  EXPECT_EQ(state.shape_changes, changes);
  EXPECT_NE(out.str().find("  [cursor] 形状解不出来 type=4 300x40 pitch=1200 got=48000\n"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace quenlo::cap
