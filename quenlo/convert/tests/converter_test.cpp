#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "convert/conversion_selftests.h"
#include "convert/cursor_blend.h"
#include "convert/gpu_converter.h"
#include "convert/row_bands.h"

namespace quenlo::convert {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes solid(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
  Bytes pixels(std::size_t{width} * height * 4, value);
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  return pixels;
}

CursorImage cursor_of(std::uint32_t width, std::uint32_t height, std::uint8_t value, std::uint8_t alpha) {
  CursorImage cursor{Bytes(std::size_t{width} * height * 4, value), width, height};
  for (std::size_t i = 3; i < cursor.pixels.size(); i += 4) cursor.pixels[i] = alpha;
  return cursor;
}

TEST(CursorBlend, MixesCopiesOrLeavesByAlpha) {
  struct Case {
    std::string name;
    std::uint8_t alpha;
    Bytes expected;  // the picture pixel (0, 0, 0, 40) after drawing a cursor of 255s
  };
  const std::vector<Case> cases = {
      {"half alpha mixes and makes the pixel opaque", 128, {128, 128, 128, 255}},
      {"alpha 0 leaves the pixel", 0, {0, 0, 0, 40}},
      {"alpha 255 copies the cursor pixel with its alpha", 255, {255, 255, 255, 255}},
      {"alpha 1", 1, {1, 1, 1, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes picture = {0, 0, 0, 40};
    EXPECT_EQ(blend_cursor({picture, 4, 1, 1}, CursorRect{0, 0, 1, 1}, cursor_of(1, 1, 255, c.alpha)), std::nullopt);
    EXPECT_EQ(picture, c.expected);
  }
}

TEST(CursorBlend, ClipsToThePictureAndDrawsTheCursorsInnerPixels) {
  // A 2 × 2 cursor whose pixels differ, half left of and above a 2 × 2 picture:
  // only its bottom right pixel lands, at (0, 0).
  CursorImage cursor{{10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255, 40, 40, 40, 255}, 2, 2};
  Bytes picture = solid(2, 2, 0);
  EXPECT_EQ(blend_cursor({picture, 8, 2, 2}, CursorRect{-1, -1, 1, 1}, cursor), std::nullopt);
  EXPECT_EQ(Bytes(picture.begin(), picture.begin() + 4), (Bytes{40, 40, 40, 255}));
  const Bytes untouched = solid(2, 2, 0);
  EXPECT_EQ(Bytes(picture.begin() + 4, picture.end()), Bytes(untouched.begin() + 4, untouched.end()));
}

TEST(CursorBlend, NamesWhyNothingWasDrawn) {
  Bytes picture = solid(4, 4, 7);
  const Bytes before = picture;
  const BgraCanvas canvas{picture, 16, 4, 4};
  EXPECT_EQ(blend_cursor(canvas, std::nullopt, cursor_of(2, 2, 255, 255)), "头几帧还没有光标位置（鼠标一动就有）");
  EXPECT_EQ(blend_cursor(canvas, CursorRect{0, 0, 2, 2}, CursorImage{}), "还没有光标形状");
  EXPECT_EQ(blend_cursor(canvas, CursorRect{4, 0, 6, 2}, cursor_of(2, 2, 255, 255)), "光标整个在画面外");
  EXPECT_EQ(blend_cursor(canvas, CursorRect{-3, -3, -1, -1}, cursor_of(2, 2, 255, 255)), "光标整个在画面外");
  EXPECT_EQ(picture, before);
}

TEST(CursorBlend, LeavesPixelsBeyondAShortCursorImage) {
  CursorImage cursor = cursor_of(2, 2, 255, 255);
  cursor.pixels.resize(8);  // only the first row
  Bytes picture = solid(2, 2, 0);
  EXPECT_EQ(blend_cursor({picture, 8, 2, 2}, CursorRect{0, 0, 2, 2}, cursor), std::nullopt);
  EXPECT_EQ(Bytes(picture.begin(), picture.begin() + 8), Bytes(8, 255));
  EXPECT_EQ(Bytes(picture.begin() + 8, picture.end()), (Bytes{0, 0, 0, 255, 0, 0, 0, 255}));
}

std::unique_ptr<GpuConverter> make_converter(GpuConverter::Sizes sizes, std::size_t depth, std::ostream& messages) {
  auto made = GpuConverter::create(sizes, 30, depth, messages);
  EXPECT_TRUE(made) << (made ? "" : made.error());
  return made ? std::move(made).value() : nullptr;
}

TEST(GpuConverter, WalksItsRingAndReportsTheSkipOnce) {
  std::ostringstream messages;
  auto converter = make_converter({64, 32, 64, 32}, 3, messages);
  ASSERT_TRUE(converter);
  EXPECT_EQ(messages.str(), "  [VideoProcessor] ring 开 3 份（可安全跨帧持有 2 帧）\n");
  EXPECT_EQ(converter->last_slot(), 0u);
  const Bytes black = solid(64, 32, 0);
  const Bytes white = solid(64, 32, 255);
  std::vector<std::size_t> slots;
  for (int i = 0; i < 4; ++i) {
    auto slot = converter->convert_slot({i % 2 ? white : black, 256, 64, 32});
    ASSERT_TRUE(slot);
    slots.push_back(slot.value());
  }
  EXPECT_EQ(slots, (std::vector<std::size_t>{0, 1, 2, 0}));
  EXPECT_EQ(converter->frame_counter(), 4u);
  EXPECT_EQ(converter->read_back_last().value()[0], 235);  // the fourth picture, white, in slot 0
  EXPECT_EQ(converter->read_back(2).value()[0], 16);
  // No position, then no shape: one line, the first reason.
  converter->cursor = cursor_of(4, 4, 255, 255);
  converter->cursor_rect = CursorRect{0, 0, 4, 4};
  converter->cursor = CursorImage{};
  ASSERT_TRUE(converter->convert_slot({black, 256, 64, 32}));
  EXPECT_NE(messages.str().find("  [cursor] 合成跳过：头几帧还没有光标位置") , std::string::npos);
  EXPECT_EQ(messages.str().find("还没有光标形状"), std::string::npos);
}

// convert_slot converts (or scales) most rows straight from the source and
// only the rows under the cursor through the slot's input: the result must be
// that of drawing the cursor into a whole copy and converting it.
TEST(GpuConverter, DrawsTheCursorAsIntoAWholeCopyWhereverItStands) {
  constexpr std::uint32_t kWidth = 64;
  constexpr std::uint32_t kHeight = 32;
  Bytes source(std::size_t{kWidth} * kHeight * 4);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
  struct Case {
    std::string name;
    std::optional<CursorRect> rect;
  };
  const std::vector<Case> cases = {
      {"inside, odd top and bottom", CursorRect{10, 5, 22, 17}},
      {"over the top edge", CursorRect{3, -6, 15, 6}},
      {"over the bottom edge", CursorRect{40, 27, 52, 39}},
      {"one row", CursorRect{0, 31, 12, 32}},
      {"wholly below", CursorRect{0, 40, 12, 52}},
      {"no position", std::nullopt},
  };
  const std::vector<GpuConverter::Sizes> sizes = {{kWidth, kHeight, kWidth, kHeight},
                                                  {kWidth, kHeight, kWidth / 2, kHeight / 2}};
  for (const auto& size : sizes)
  for (const Case& c : cases) {
    std::ostringstream messages;
    auto fast = GpuConverter::create(size, 30, 2, messages);
    auto whole = GpuConverter::create(size, 30, 1, messages);
    ASSERT_TRUE(fast && whole);
    for (auto* converter : {fast.value().get(), whole.value().get()}) {
      converter->cursor = cursor_of(12, 12, 250, 160);
      converter->cursor_rect = c.rect;
    }
    const BgraView view{source, kWidth * 4, kWidth, kHeight};
    ASSERT_TRUE(fast.value()->convert_slot(view));  // a first picture into slot 0, the next into slot 1
    auto slot = fast.value()->convert_slot(view);
    ASSERT_TRUE(slot);
    ASSERT_TRUE(whole.value()->load_input(0, view));
    ASSERT_TRUE(whole.value()->blit_with_cursor(0));
    const auto got = fast.value()->output(slot.value());
    const auto want = whole.value()->output(0);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()))
        << c.name << " at " << size.output_width << "x" << size.output_height;
  }
}

TEST(GpuConverter, ConvertsInBandsAsInOnePieceWhereverTheCursorStands) {
  constexpr std::uint32_t kWidth = 96;
  constexpr std::uint32_t kHeight = 1080;
  Bytes source(std::size_t{kWidth} * kHeight * 4);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 29 + i / 512);
  const BgraView view{source, kWidth * 4, kWidth, kHeight};
  // Band edges lie at rows 270, 540 and 810 with four bands, at 540 with two.
  for (const auto rect : {CursorRect{5, 263, 37, 295}, CursorRect{40, 531, 72, 547}, CursorRect{0, 1070, 32, 1102}}) {
    std::ostringstream messages;
    auto banded = GpuConverter::create({kWidth, kHeight, kWidth, kHeight}, 30, 1, messages);
    auto whole = GpuConverter::create({kWidth, kHeight, kWidth, kHeight}, 30, 1, messages);
    ASSERT_TRUE(banded && whole);
    for (auto* converter : {banded.value().get(), whole.value().get()}) {
      converter->cursor = cursor_of(32, 32, 240, 180);
      converter->cursor_rect = rect;
    }
    ASSERT_TRUE(banded.value()->convert_slot(view));
    ASSERT_TRUE(whole.value()->load_input(0, view));
    ASSERT_TRUE(whole.value()->blit_with_cursor(0));
    const auto got = banded.value()->output(0);
    const auto want = whole.value()->output(0);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end())) << "cursor at row " << rect.y0;
  }
}

TEST(RowBands, CoversEveryRowOnceAndPassesABandsFailureOn) {
  RowBands bands(3);
  for (const std::size_t count : {std::size_t{1}, std::size_t{4}, std::size_t{7}, std::size_t{200}}) {
    std::vector<int> covered(202, 0);
    std::mutex mutex;
    auto done = bands.run(202, count, [&](std::uint32_t first, std::uint32_t end) -> zembrik::Status {
      EXPECT_EQ(first % 2, 0u);
      std::lock_guard lock(mutex);
      for (std::uint32_t row = first; row < end; ++row) ++covered[row];
      return {};
    });
    ASSERT_TRUE(done);
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), 202) << count << " bands";
  }
  auto failed = bands.run(400, 4, [](std::uint32_t first, std::uint32_t) -> zembrik::Status {
    if (first == 200) return zembrik::Error{"band at 200", zembrik::ErrorKind::invalid_data};
    return {};
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "band at 200");
}

TEST(GpuConverter, MeasuresBoxesAndSamplesOfTheLastPicture) {
  std::ostringstream messages;
  auto converter = make_converter({128, 96, 128, 96}, 1, messages);
  ASSERT_TRUE(converter);
  EXPECT_EQ(messages.str(), "");
  // Left half white, right half black.
  Bytes pixels = solid(128, 96, 0);
  for (std::size_t y = 0; y < 96; ++y) {
    for (std::size_t x = 0; x < 64; ++x) std::fill_n(pixels.begin() + static_cast<long>((y * 128 + x) * 4), 3, 255);
  }
  ASSERT_TRUE(converter->convert_slot({pixels, 512, 128, 96}));
  // (7, 9, 100, 100) measures the 64 × 64 box at (6, 8): 58 white columns of 64.
  EXPECT_EQ(converter->read_back_region(7, 9, 100, 100), (235u * 58 + 16u * 6) / 64);
  EXPECT_EQ(converter->read_back_region(100, 0, 64, 8), std::nullopt);
  EXPECT_EQ(converter->read_back_region(0, 0, 0, 8), std::nullopt);
  const LumaStats stats = converter->last_luma_stats();
  EXPECT_EQ(stats.mean, (235u + 16u) / 2);
  EXPECT_EQ(stats.row_pitch, 128u);
  const std::uint32_t expected[5] = {235, 16, 16, 235, 16};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(stats.samples[k], expected[k]) << k;
}

TEST(GpuConverter, ScalesToTheOutputSize) {
  std::ostringstream messages;
  auto converter = make_converter({64, 48, 32, 24}, 1, messages);
  ASSERT_TRUE(converter);
  EXPECT_EQ(messages.str(), "  [VideoProcessor] 缩放 64x48 → 32x24\n");
  ASSERT_TRUE(converter->convert_slot({solid(64, 48, 255), 256, 64, 48}));
  const Bytes out = converter->read_back_last().value();
  ASSERT_EQ(out.size(), 32u * 24 * 3 / 2);
  EXPECT_EQ(out[0], 235);
  EXPECT_EQ(out[32 * 24 - 1], 235);
}

TEST(GpuConverter, RefusesSizesAndDepthsItCannotServe) {
  std::ostringstream messages;
  EXPECT_EQ(GpuConverter::create({64, 48, 64, 48}, 30, 0, messages).error(), "ring 至少 1 份");
  EXPECT_FALSE(GpuConverter::create({64, 48, 63, 48}, 30, 1, messages));
  EXPECT_FALSE(GpuConverter::create({40000, 48, 64, 48}, 30, 1, messages));
  auto converter = make_converter({64, 48, 64, 48}, 1, messages);
  ASSERT_TRUE(converter);
  EXPECT_FALSE(converter->convert_slot({solid(32, 48, 0), 128, 32, 48}));
}

TEST(CursorSelftest, FindsTheCursorInsideItsBox) {
  std::ostringstream messages;
  auto converter = make_converter({64, 64, 64, 64}, 2, messages);
  ASSERT_TRUE(converter);
  const Bytes grey = solid(64, 64, 100);
  const BgraView source{grey, 256, 64, 64};
  EXPECT_EQ(cursor_composite_selftest(*converter, source, {10, 10, 18, 18}), std::nullopt);  // no cursor yet
  converter->cursor = cursor_of(8, 8, 0, 255);
  for (std::size_t i = 2; i < converter->cursor.pixels.size(); i += 4) converter->cursor.pixels[i] = 255;  // red
  auto result = cursor_composite_selftest(*converter, source, {10, 10, 18, 18});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->inside_total, 64u);
  EXPECT_EQ(result->inside_changed, 64u);
  EXPECT_EQ(result->outside_changed, 0u);
  EXPECT_EQ(result->baseline, 0u);
  EXPECT_EQ(result->min_x, 10u);
  EXPECT_EQ(result->min_y, 10u);
  EXPECT_EQ(result->max_x, 17u);
  EXPECT_EQ(result->max_y, 17u);
  EXPECT_EQ(result->chroma_changed, 16u * 2);
  EXPECT_EQ(result->big_changes, 64u);
  EXPECT_EQ(result->max_difference, 102 - 82);  // grey 100 against red
  EXPECT_EQ(converter->cursor_rect, std::nullopt);
  EXPECT_EQ(converter->frame_counter(), 0u);

  // Partly left of the picture: the box is clamped to column 0.
  auto left = cursor_composite_selftest(*converter, source, {-4, 20, 4, 28});
  ASSERT_TRUE(left);
  EXPECT_EQ(left->inside_total, 32u);
  EXPECT_EQ(left->inside_changed, 32u);
  EXPECT_EQ(left->min_x, 0u);
  EXPECT_EQ(left->max_x, 3u);
}

TEST(ConversionDiagnostic, ReportsNoDifferenceFromThePlainConversion) {
  std::ostringstream out;
  ASSERT_TRUE(gpu_vs_cpu_conversion_test(320, 240, out));
  const std::string report = out.str();
  EXPECT_EQ(report.rfind("\n=== P0-4 色彩转换：GPU vs CPU（320x240）===\n", 0), 0u) << report;
  EXPECT_NE(report.find("  GPU（含回读）"), std::string::npos);
  EXPECT_NE(report.find("  与 CPU 版逐像素差：Y 平均 0.00  U 0.00  V 0.00（/255）\n"), std::string::npos) << report;
}

}  // namespace
}  // namespace quenlo::convert
