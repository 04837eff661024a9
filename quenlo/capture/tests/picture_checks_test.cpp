// The diagnostics' picture helpers: packed copies, the non-black share, frame
// tags and NAL type counts.
#include "capture/picture_checks.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quenlo::cap {
namespace {

TEST(PictureChecks, PackedCopyDropsThePaddingAndDescribesOnce) {
  std::vector<std::uint8_t> pixels(16 * 3, 0xEE);  // 3 rows of 2 pixels, stride 16
  for (std::uint8_t y = 0; y < 3; ++y)
    for (std::uint8_t i = 0; i < 8; ++i) pixels[y * 16 + i] = static_cast<std::uint8_t>(y * 8 + i);
  CapturedPicture picture;
  picture.pixels = pixels;
  picture.width = 2;
  picture.height = 3;
  picture.stride = 16;
  std::ostringstream out;
  auto packed = read_picture_bgra(picture, out);
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->row_length, 8u);
  std::vector<std::uint8_t> want(24);
  for (std::uint8_t i = 0; i < 24; ++i) want[i] = i;
  EXPECT_EQ(packed->bytes, want);
  EXPECT_EQ(
      out.str(),
      "  [源纹理] 2x3 fmt=87\n  [回读] RowPitch=16 期望每行=8  左上角前 8 字节=[00, 01, 02, 03, 04, 05, 06, 07]\n");
  out.str("");
  ASSERT_TRUE(read_picture_bgra(picture, out));
  EXPECT_EQ(out.str(), "");

  // Pixels that do not hold the rows claimed.
  picture.pixels = std::span<const std::uint8_t>(pixels).first(39);
  EXPECT_FALSE(read_picture_bgra(picture, out));
  picture.pixels = pixels;
  picture.stride = 4;
  EXPECT_FALSE(read_picture_bgra(picture, out));
}

TEST(PictureChecks, NonblackRatio) {
  const std::uint32_t w = 1920, h = 1080;
  std::vector<std::uint8_t> black(std::size_t{w} * h * 4, 0);
  EXPECT_EQ(nonblack_ratio(black, w * 4, w, h), 0.0);
  std::vector<std::uint8_t> alpha_only = black;
  for (std::size_t i = 3; i < alpha_only.size(); i += 4) alpha_only[i] = 0xFF;
  EXPECT_EQ(nonblack_ratio(alpha_only, w * 4, w, h), 0.0);
  EXPECT_EQ(nonblack_ratio({}, 0, 0, 0), 0.0);
  // Steps of 20 across and 11 down: 96 × 99 points; light every point of column 0.
  std::vector<std::uint8_t> column = black;
  for (std::uint32_t y = 0; y < h; ++y) column[std::size_t{y} * w * 4 + 1] = 1;
  EXPECT_DOUBLE_EQ(nonblack_ratio(column, w * 4, w, h), 99.0 / (96.0 * 99.0));
  // A buffer shorter than the picture: the missing points are black.
  std::vector<std::uint8_t> white(std::size_t{w} * h * 4, 0xFF);
  EXPECT_DOUBLE_EQ(nonblack_ratio(std::span<const std::uint8_t>(white).first(std::size_t{w} * 4 * 11), w * 4, w, h),
                   96.0 / (96.0 * 99.0));
}

TEST(PictureChecks, FrameTagFromBrightRows) {
  std::vector<std::uint8_t> luma(1280 * 720, 0);
  for (std::uint32_t y = 0; y < 720; ++y)
    if (y % 6 == 0 || y % 6 == 2)
      for (std::uint32_t x : {160u, 320u, 640u, 960u}) luma[y * 1280 + x] = 126;
  EXPECT_EQ(decode_frame_tag(luma), 5);
  for (auto& v : luma)
    if (v == 126) v = 125;
  EXPECT_EQ(decode_frame_tag(luma), 0);
  EXPECT_EQ(decode_frame_tag({}), 0);
}

TEST(PictureChecks, NalTypes) {
  const std::vector<std::uint8_t> stream{0, 0, 0, 1,    0x67, 9, 9, 0, 0, 1, 0x68, 7,
                                         0, 0, 1, 0x65, 1,    2, 3, 0, 0, 1, 0x41};
  std::map<std::uint8_t, std::uint64_t> counts{{5, 2}};
  count_nal_types(stream, counts);
  // The start code in the last 4 bytes is not counted.
  EXPECT_EQ(counts, (std::map<std::uint8_t, std::uint64_t>{{5, 3}, {7, 1}, {8, 1}}));
}

}  // namespace
}  // namespace quenlo::cap
