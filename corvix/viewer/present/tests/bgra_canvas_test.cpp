#include "present/bgra_canvas.h"
#include "present/tests/yuv_bars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvix::viewer {
namespace {

using zembrik::media::ChromaLayout;
using zembrik::media::YuvPicture;

class BgraCanvasTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kWidth = 160;
  static constexpr std::uint32_t kHeight = 120;

  void SetUp() override { canvas_.attach(pixels_.data(), {kWidth, kHeight}); }

  // Blue, green, red at (x, y).
  std::array<int, 3> at(int x, int y) const {
    const std::uint8_t* p = pixels_.data() + (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4;
    return {p[0], p[1], p[2]};
  }

  std::vector<std::uint8_t> pixels_ = std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4, 0x55);
  BgraCanvas canvas_;
};

void expect_near(const std::array<int, 3>& got, const std::array<int, 3>& want, const std::string& where) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 24) << where << " channel " << c;
}

TEST_F(BgraCanvasTest, ScalesThePictureIntoItsPlaceWithBlackBars) {
  // One thread, and slices on three; NV12 and planar pictures.
  for (const auto& [threads, layout] : {std::pair{1u, ChromaLayout::interleaved}, std::pair{3u, ChromaLayout::interleaved},
                                        std::pair{1u, ChromaLayout::planar}, std::pair{3u, ChromaLayout::planar}}) {
    SCOPED_TRACE(std::to_string(threads) + (layout == ChromaLayout::planar ? " planar" : " NV12"));
    std::fill(pixels_.begin(), pixels_.end(), 0x55);
    BgraCanvas canvas(threads);
    canvas.attach(pixels_.data(), {kWidth, kHeight});
    // 128×32 in 160×120: 160×40 at the top 40, black above and below.
    const PictureRect rect = fit_picture_rect(128, 32, kWidth, kHeight);
    ASSERT_EQ(rect, (PictureRect{0, 40, 160, 40}));
    ASSERT_EQ(canvas.draw_picture(bars(128, 32, layout), rect), "");
    struct Probe {
      int x, y;
      std::array<int, 3> bgr;
    };
    const Probe probes[] = {{20, 60, {255, 255, 255}}, {60, 60, {0, 0, 255}}, {100, 60, {0, 255, 0}},
                            {140, 60, {255, 0, 0}},    {80, 10, {0, 0, 0}},   {80, 110, {0, 0, 0}}};
    for (const Probe& p : probes) expect_near(at(p.x, p.y), p.bgr, std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(canvas.take_changed(), (CanvasRegion{0, 0, 160, 120}));
    EXPECT_TRUE(canvas.take_changed().empty());

    // Pillarboxed: 32×64 in 160×120 is 60×120 at the left 50.
    const PictureRect tall = fit_picture_rect(32, 64, kWidth, kHeight);
    ASSERT_EQ(canvas.draw_picture(bars(32, 64, layout), tall), "");
    expect_near(at(20, 60), {0, 0, 0}, "left bar");
    expect_near(at(140, 60), {0, 0, 0}, "right bar");
    expect_near(at(55, 60), {255, 255, 255}, "white");

    // The place's own size: a planar picture is converted without scaling.
    ASSERT_EQ(canvas.draw_picture(bars(kWidth, kHeight, layout), {0, 0, 160, 120}), "");
    for (const Probe& p : {Probe{20, 10, {255, 255, 255}}, Probe{60, 110, {0, 0, 255}}, Probe{100, 60, {0, 255, 0}},
                           Probe{159, 119, {255, 0, 0}}})
      expect_near(at(p.x, p.y), p.bgr, "whole " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
}

TEST_F(BgraCanvasTest, RefusesAPictureShorterThanItsSize) {
  const YuvPicture picture =
      YuvPicture::from_nv12(64, 16, std::vector<std::uint8_t>(zembrik::media::nv12_length(64, 16) - 1));
  EXPECT_EQ(canvas_.draw_picture(picture, {0, 0, 160, 40}), "帧数据不完整（64×16）");
  EXPECT_EQ(pixels_[0], 0x55);  // nothing drawn
}

TEST_F(BgraCanvasTest, BlendsTheArrowAndTakesItOffAgain) {
  ASSERT_EQ(canvas_.draw_picture(bars(128, 96), {0, 0, 160, 120}), "");
  canvas_.take_changed();
  const std::vector<std::uint8_t> before = pixels_;
  // 2×1 premultiplied: opaque black, then half-transparent white over white.
  const std::vector<std::uint8_t> arrow = {0, 0, 0, 255, 128, 128, 128, 128};
  // Drawn 8×4 at (10.5, 20): the pixels whose centres it covers are columns
  // 10..17, the left half black; column 18 is touched but not covered.
  canvas_.draw_arrow(arrow, {2, 1}, 10.5, 20, 8, 4);
  EXPECT_EQ(canvas_.take_changed(), (CanvasRegion{10, 20, 19, 24}));
  expect_near(at(11, 21), {0, 0, 0}, "opaque texel");
  expect_near(at(16, 21), {255, 255, 255}, "white over white");
  const std::size_t uncovered = (21 * kWidth + 18) * 4;
  EXPECT_EQ(at(18, 21), (std::array<int, 3>{before[uncovered], before[uncovered + 1], before[uncovered + 2]}));
  // A second arrow first takes the first one off.
  canvas_.draw_arrow(arrow, {2, 1}, 150, 110, 20, 20);
  EXPECT_EQ(canvas_.take_changed(), (CanvasRegion{10, 20, 160, 120}));
  canvas_.erase_arrow();
  EXPECT_EQ(canvas_.take_changed(), (CanvasRegion{150, 110, 160, 120}));
  EXPECT_EQ(pixels_, before);
}

TEST_F(BgraCanvasTest, TheWaitingScreenFromTheCorner) {
  TextPicture text;
  text.width = 4;
  text.height = 2;
  text.stride = 16;
  text.pixels.assign(32, 0xFF);
  canvas_.draw_text_picture(text);
  expect_near(at(3, 1), {255, 255, 255}, "text");
  expect_near(at(4, 1), {0, 0, 0}, "beyond the text");
  expect_near(at(0, 2), {0, 0, 0}, "below the text");
  EXPECT_EQ(canvas_.take_changed(), (CanvasRegion{0, 0, 160, 120}));
}

}  // namespace
}  // namespace corvix::viewer
