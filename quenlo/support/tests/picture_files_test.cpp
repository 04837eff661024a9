#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/bmp_file.h"
#include "support/nv12_frames.h"
#include "tests/support/temp_folder.h"

namespace quenlo::support {
namespace {

std::uint32_t read32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

TEST(SaveBmp, WritesATopDownPictureAndOnlyTheRowsOfAWideStride) {
  zembrik::testing::TempFolder folder;
  const auto path = folder.path() / "frame.bmp";
  std::vector<std::uint8_t> pixels(2 * 12);  // two rows, stride 12 for 2 pixels of 4 bytes
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i);
  const auto saved = save_bmp(path, 2, 2, pixels, 12);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved.value(), path);

  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 70u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(read32(bytes, 2), 70u);
  EXPECT_EQ(read32(bytes, 10), 54u);
  EXPECT_EQ(read32(bytes, 14), 40u);
  EXPECT_EQ(read32(bytes, 18), 2u);
  EXPECT_EQ(static_cast<std::int32_t>(read32(bytes, 22)), -2);
  EXPECT_EQ(read32(bytes, 26) & 0xFFFF, 1u);
  EXPECT_EQ(read32(bytes, 28) & 0xFFFF, 32u);
  EXPECT_EQ(read32(bytes, 34), 16u);
  const std::string rows = bytes.substr(54);
  EXPECT_EQ(rows, std::string(pixels.begin(), pixels.begin() + 8) + std::string(pixels.begin() + 12, pixels.begin() + 20));
}

TEST(SaveBmp, RefusesAShortBufferAndAMissingFolder) {
  zembrik::testing::TempFolder folder;
  const std::vector<std::uint8_t> pixels(15);
  EXPECT_FALSE(save_bmp(folder.path() / "short.bmp", 2, 2, pixels, 8));
  const std::vector<std::uint8_t> enough(16);
  EXPECT_FALSE(save_bmp(folder.path() / "absent" / "x.bmp", 2, 2, enough, 8));
}

TEST(Nv12Frames, KeepsWholeRowsWithinFivePercent) {
  const std::size_t step = 1920 + 960;
  const double expected = 1920.0 * 1080 * 3 / 2;
  const std::vector<std::vector<std::uint8_t>> buffers{
      std::vector<std::uint8_t>(3'110'400), std::vector<std::uint8_t>(3'110'401), std::vector<std::uint8_t>(3'113'280),
      std::vector<std::uint8_t>(3'300'480), std::vector<std::uint8_t>(0)};
  const auto kept = plausible_nv12_frames(buffers, step, expected);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], &buffers[0]);
  EXPECT_EQ(kept[1], &buffers[2]);
  EXPECT_TRUE(plausible_nv12_frames(buffers, 0, expected).empty());
}

}  // namespace
}  // namespace quenlo::support
