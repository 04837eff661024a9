#include "decode/h264_test_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "convert/nv12_conversion.h"
#include "streams.h"

namespace quenlo::decode {
namespace {

using zembrik::media::testing::access_units;
using zembrik::media::testing::Bytes;
using zembrik::media::testing::read_stream;

constexpr std::int64_t kFrameTicks = 333'333;

H264TestDecoder open_decoder(std::uint32_t width, std::uint32_t height, std::ostream& out) {
  auto decoder = H264TestDecoder::open(width, height, out);
  if (!decoder) throw std::runtime_error(decoder.error());
  return std::move(decoder).value();
}

TEST(H264TestDecoder, ListsTheDecoderItChose) {
  std::ostringstream out;
  const H264TestDecoder decoder = open_decoder(320, 240, out);
  EXPECT_EQ(out.str(), "=== H.264 解码器候选 ===\n  选定 " + decoder.name() + "\n");
  EXPECT_FALSE(decoder.name().empty());
  EXPECT_EQ(decoder.width(), 320u);
}

TEST(H264TestDecoder, RoundTripGivesBackTheEncodedPicturesAndTheirColours) {
  // The stream is lossless: every picture comes back byte for byte, and
  // turned back into B8G8R8A8 it matches what ffmpeg makes of the same
  // pictures.
  const Bytes source = read_stream("rt.nv12");
  const Bytes reference_bgra = read_stream("rt.bgra");
  const std::size_t nv12_length = 320 * 240 * 3 / 2;
  const std::size_t bgra_length = 320 * 240 * 4;
  ASSERT_EQ(source.size(), 10 * nv12_length);
  std::ostringstream out;
  H264TestDecoder decoder = open_decoder(320, 240, out);
  std::vector<DecodedBytes> pictures;
  const auto packets = access_units(read_stream("rt.h264"));
  ASSERT_EQ(packets.size(), 10u);
  ASSERT_TRUE(zembrik::media::testing::holds_idr(packets[0]));
  for (std::size_t i = 0; i < packets.size(); ++i) {
    auto decoded = decoder.decode(packets[i], static_cast<std::int64_t>(i) * kFrameTicks, kFrameTicks);
    ASSERT_TRUE(decoded) << decoded.error();
    for (auto& picture : decoded.value()) pictures.push_back(std::move(picture));
  }
  auto rest = decoder.drain();
  ASSERT_TRUE(rest) << rest.error();
  for (auto& picture : rest.value()) pictures.push_back(std::move(picture));
  ASSERT_EQ(pictures.size(), 10u);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    ASSERT_EQ(pictures[i].size(), nv12_length);
    EXPECT_TRUE(std::equal(pictures[i].begin(), pictures[i].end(), source.begin() + static_cast<std::ptrdiff_t>(i * nv12_length)));
    auto bgra = convert::nv12_to_bgra(pictures[i], 320, 240, 240);
    ASSERT_TRUE(bgra) << bgra.error();
    ASSERT_EQ(bgra.value().size(), bgra_length);
    std::uint64_t total = 0;
    std::size_t far_off = 0;
    for (std::size_t k = 0; k < bgra_length; ++k) {
      const int difference = std::abs(int{bgra.value()[k]} - int{reference_bgra[i * bgra_length + k]});
      total += static_cast<std::uint64_t>(difference);
      if (difference > 4) ++far_off;
    }
    // The two inverse conversions round differently, and ffmpeg interpolates
    // chroma where ours repeats it, which shows only at colour edges.
    EXPECT_LT(static_cast<double>(total) / bgra_length, 2.0);
    EXPECT_LT(far_off, bgra_length / 20) << "mean " << static_cast<double>(total) / bgra_length;
  }
}

TEST(H264TestDecoder, PicturesHeldForReorderingComeFromTheDrain) {
  std::ostringstream out;
  H264TestDecoder decoder = open_decoder(320, 240, out);
  const auto packets = access_units(read_stream("bframes.h264"));
  std::size_t decoded = 0;
  std::size_t empty_answers = 0;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    auto pictures = decoder.decode(packets[i], static_cast<std::int64_t>(i) * kFrameTicks, kFrameTicks);
    ASSERT_TRUE(pictures) << pictures.error();
    if (pictures.value().empty()) ++empty_answers;
    decoded += pictures.value().size();
  }
  EXPECT_GT(empty_answers, 0u);
  auto rest = decoder.drain();
  ASSERT_TRUE(rest) << rest.error();
  EXPECT_FALSE(rest.value().empty());
  EXPECT_EQ(decoded + rest.value().size(), packets.size());
  for (const auto& picture : rest.value()) EXPECT_EQ(picture.size(), 320u * 240 * 3 / 2);
}

TEST(H264TestDecoder, EmptyDrainAndErrorsLeaveItUsable) {
  std::ostringstream out;
  H264TestDecoder decoder = open_decoder(320, 240, out);
  auto nothing = decoder.drain();
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing.value().empty());
  const auto packets = access_units(read_stream("a.h264"));
  EXPECT_FALSE(decoder.decode(packets[2], 0, kFrameTicks)) << "a P frame before any parameter set";
  std::size_t decoded = 0;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    auto pictures = decoder.decode(packets[i], static_cast<std::int64_t>(i) * kFrameTicks, kFrameTicks);
    ASSERT_TRUE(pictures) << pictures.error();
    decoded += pictures.value().size();
  }
  auto rest = decoder.drain();
  ASSERT_TRUE(rest);
  EXPECT_EQ(decoded + rest.value().size(), packets.size());
}

TEST(H264TestDecoder, RefusesSizesOutOfRange) {
  for (const auto& [width, height] : {std::pair{0u, 240u}, std::pair{320u, 0u}, std::pair{100000u, 16u}}) {
    std::ostringstream out;
    auto decoder = H264TestDecoder::open(width, height, out);
    EXPECT_FALSE(decoder);
  }
}

}  // namespace
}  // namespace quenlo::decode
