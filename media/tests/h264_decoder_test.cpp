#include "media/h264_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <utility>

#include "streams.h"

namespace zembrik::media {
namespace {

using testing::access_units;
using testing::Bytes;
using testing::read_stream;

struct Decoded {
  std::vector<DecodedPicture> pictures;
  std::vector<std::string> errors;
};

// Feeds every unit with its index as time stamp, then drains.
Decoded decode_all(H264Decoder& decoder, const std::vector<Bytes>& units, std::vector<std::int64_t> pts = {}) {
  Decoded decoded;
  for (std::size_t i = 0; i < units.size(); ++i) {
    auto result = decoder.decode(units[i], pts.empty() ? static_cast<std::int64_t>(i) : pts[i]);
    if (!result) {
      decoded.errors.push_back(result.error());
      continue;
    }
    for (auto& picture : result.value()) decoded.pictures.push_back(std::move(picture));
  }
  auto rest = decoder.drain();
  if (!rest) decoded.errors.push_back(rest.error());
  else for (auto& picture : rest.value()) decoded.pictures.push_back(std::move(picture));
  return decoded;
}

H264Decoder open_decoder(const DecoderOptions& options = {}) {
  auto decoder = H264Decoder::open(options);
  if (!decoder) throw std::runtime_error(decoder.error());
  return std::move(decoder).value();
}

TEST(H264Decoder, TwoSizesGiveEveryPictureAndReportBothSizes) {
  const auto units = access_units(read_stream("two_sizes.h264"));
  ASSERT_EQ(units.size(), 20u);
  for (const bool frame_threads : {false, true}) {
    SCOPED_TRACE(frame_threads ? "frame threads" : "slice threads");
    auto decoder = open_decoder({.threads = 2, .frame_threads = frame_threads, .budget = {}});
    const Decoded decoded = decode_all(decoder, units);
    EXPECT_TRUE(decoded.errors.empty()) << decoded.errors.front();
    ASSERT_EQ(decoded.pictures.size(), 20u);
    std::vector<std::size_t> changes;
    for (std::size_t i = 0; i < decoded.pictures.size(); ++i) {
      const YuvPicture& picture = decoded.pictures[i].picture;
      const bool first_part = i < 12;
      EXPECT_EQ(picture.width, first_part ? 320u : 176u) << i;
      EXPECT_EQ(picture.height, first_part ? 240u : 144u) << i;
      EXPECT_EQ(picture.to_nv12().size(), std::size_t{picture.width} * picture.height * 3 / 2) << i;
      // Without B-frames the parameter sets rule out reordering.
      EXPECT_FALSE(decoded.pictures[i].may_reorder) << i;
      EXPECT_EQ(picture.pts, static_cast<std::int64_t>(i));
      if (decoded.pictures[i].size_changed) changes.push_back(i);
    }
    EXPECT_EQ(changes, (std::vector<std::size_t>{0, 12}));
  }
}

TEST(H264Decoder, PicturesEqualWhatFfmpegDecodesToNv12) {
  // 4:2:0 comes out of libavcodec planar and stays so; 4:4:4 goes through
  // libswscale, whose luma is the decoded luma unchanged. Every picture is
  // compared after the whole stream is decoded, so a picture whose planes the
  // decoder reused would differ.
  struct Case {
    const char* stream;
    const char* reference;
    std::uint32_t width, height;
    bool whole_picture;
    ChromaLayout layout;
  };
  for (const Case& c : {Case{"a.h264", "a.nv12", 320, 240, true, ChromaLayout::planar},
                        Case{"yuv444.h264", "yuv444.nv12", 160, 120, false, ChromaLayout::interleaved}}) {
    SCOPED_TRACE(c.stream);
    auto decoder = open_decoder();
    const Decoded decoded = decode_all(decoder, access_units(read_stream(c.stream)));
    const Bytes reference = read_stream(c.reference);
    const std::size_t length = std::size_t{c.width} * c.height * 3 / 2;
    ASSERT_FALSE(decoded.pictures.empty());
    ASSERT_EQ(reference.size(), decoded.pictures.size() * length);
    for (std::size_t i = 0; i < decoded.pictures.size(); ++i) {
      EXPECT_EQ(decoded.pictures[i].picture.layout, c.layout);
      const Bytes ours = decoded.pictures[i].picture.to_nv12();
      ASSERT_EQ(ours.size(), length);
      const auto theirs = reference.begin() + static_cast<std::ptrdiff_t>(i * length);
      const std::size_t compared = c.whole_picture ? length : std::size_t{c.width} * c.height;
      EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(compared), theirs)) << "picture " << i;
    }
  }
}

TEST(H264Decoder, BFramesComeOutInDisplayOrderWithTheirTimeStamps) {
  const auto units = access_units(read_stream("bframes.h264"));
  std::vector<std::int64_t> pts;
  std::ifstream list(testing::stream_path("bframes.pts"));
  for (std::int64_t value; list >> value;) pts.push_back(value);
  ASSERT_EQ(units.size(), pts.size());
  ASSERT_FALSE(std::is_sorted(pts.begin(), pts.end())) << "the stream should hold B-frames";
  for (const bool frame_threads : {false, true}) {
    SCOPED_TRACE(frame_threads ? "frame threads" : "slice threads");
    auto decoder = open_decoder({.threads = 3, .frame_threads = frame_threads, .budget = {}});
    const Decoded decoded = decode_all(decoder, units, pts);
    EXPECT_TRUE(decoded.errors.empty());
    std::vector<std::int64_t> out;
    for (const auto& picture : decoded.pictures) {
      out.push_back(picture.picture.pts);
      EXPECT_TRUE(picture.may_reorder);
    }
    std::vector<std::int64_t> expected = pts;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(out, expected);
  }
}

TEST(H264Decoder, UnknownTimeStampsStayUnknown) {
  auto decoder = open_decoder();
  const auto units = access_units(read_stream("a.h264"));
  const Decoded decoded = decode_all(decoder, units, std::vector<std::int64_t>(units.size(), -1));
  ASSERT_EQ(decoded.pictures.size(), units.size());
  for (const auto& picture : decoded.pictures) EXPECT_EQ(picture.picture.pts, -1);
}

TEST(H264Decoder, DamagedInputGivesErrorsAndTheDecoderRecovers) {
  const auto good = access_units(read_stream("a.h264"));
  ASSERT_TRUE(testing::holds_idr(good[0]));
  const Bytes& idr = good[0];
  Bytes flipped = idr;
  for (std::size_t i = flipped.size() / 3; i < flipped.size(); i += 7) flipped[i] ^= 0x5a;
  Bytes garbage{0, 0, 0, 1, 0x65};
  for (int i = 0; i < 4000; ++i) garbage.push_back(static_cast<std::uint8_t>(i * 131 + 7));
  // Damage that leaves slices to conceal gives pictures; damage that leaves
  // nothing to decode is an error, never silence.
  struct Case {
    const char* name;
    std::vector<Bytes> units;
    bool error;
  };
  const std::vector<Case> cases = {
      {"a P slice before any parameter set", {good[1], good[2]}, true},
      {"an IDR cut in half", {Bytes(idr.begin(), idr.begin() + static_cast<std::ptrdiff_t>(idr.size() / 2))}, false},
      {"an IDR cut after its parameter sets", {Bytes(idr.begin(), idr.begin() + 40)}, true},
      {"an IDR with flipped bytes", {flipped, good[1]}, false},
      {"noise after a start code", {garbage}, true},
      {"no start code at all", {Bytes(garbage.begin() + 4, garbage.end())}, true},
      {"start codes only", {Bytes{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoder = open_decoder();
    const Decoded damaged = decode_all(decoder, c.units);
    EXPECT_EQ(!damaged.errors.empty(), c.error);
    EXPECT_EQ(damaged.pictures.empty(), c.error);
    // Whatever the decoder makes of it, nothing it hands out is malformed.
    for (const auto& picture : damaged.pictures) {
      EXPECT_EQ(picture.picture.width, 320u);
      EXPECT_EQ(picture.picture.to_nv12().size(), 320u * 240 * 3 / 2);
    }
    const Decoded after = decode_all(decoder, good);
    EXPECT_TRUE(after.errors.empty());
    EXPECT_EQ(after.pictures.size(), good.size());
  }
}

TEST(H264Decoder, DamageThatLeavesNothingToShowIsAnError) {
  const auto good = access_units(read_stream("a.h264"));
  auto decoder = open_decoder();
  const Decoded decoded = decode_all(decoder, {good[3], good[4]});
  EXPECT_TRUE(decoded.pictures.empty());
  EXPECT_FALSE(decoded.errors.empty());
}

TEST(H264Decoder, PicturesBeyondTheBudgetAreRefused) {
  const auto units = access_units(read_stream("large.h264"));
  struct Case {
    const char* name;
    PictureBudget budget;
  };
  for (const Case& c : {Case{"too many pixels", {.max_width = 4096, .max_height = 4096, .max_pixels = 640 * 480}},
                        Case{"too wide", {.max_width = 1024, .max_height = 4096, .max_pixels = 1ull << 40}},
                        Case{"too high", {.max_width = 4096, .max_height = 576, .max_pixels = 1ull << 40}}}) {
    SCOPED_TRACE(c.name);
    auto decoder = open_decoder({.threads = 0, .frame_threads = false, .budget = c.budget});
    auto result = decoder.decode(units.at(0), 0);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("picture too large"), std::string::npos) << result.error();
    EXPECT_EQ(result.kind(), ErrorKind::invalid_data);
    // A stream that fits still decodes on the same decoder.
    const auto small = access_units(read_stream("b.h264"));
    const Decoded decoded = decode_all(decoder, small);
    EXPECT_EQ(decoded.pictures.size(), small.size());
  }
}

TEST(H264Decoder, FlushDropsHeldPicturesAndTheNextIdrStartsAgain) {
  const auto units = access_units(read_stream("bframes.h264"));
  auto decoder = open_decoder({.threads = 2, .frame_threads = true, .budget = {}});
  for (std::size_t i = 0; i < 5; ++i) ASSERT_TRUE(decoder.decode(units[i], static_cast<std::int64_t>(i)));
  decoder.flush();
  const auto again = access_units(read_stream("a.h264"));
  const Decoded decoded = decode_all(decoder, again);
  ASSERT_EQ(decoded.pictures.size(), again.size());
  EXPECT_EQ(decoded.pictures.front().picture.pts, 0);
}

TEST(PictureBudget, ChecksInSixtyFourBits) {
  const PictureBudget budget{.max_width = UINT32_MAX, .max_height = UINT32_MAX, .max_pixels = 1ull << 32};
  EXPECT_TRUE(fits_budget(budget, 65536, 65536));
  EXPECT_FALSE(fits_budget(budget, 65536, 65537));
  EXPECT_FALSE(fits_budget(budget, UINT32_MAX, UINT32_MAX));
  EXPECT_FALSE(fits_budget(budget, 0, 100));
  EXPECT_EQ(nv12_length(UINT32_MAX, UINT32_MAX), 0xffffffffull * 0xffffffffull + 2 * 0x80000000ull * 0x80000000ull);
  EXPECT_EQ(nv12_length(1920, 1080), 3110400u);
  EXPECT_EQ(nv12_length(3, 3), 9u + 2 * 2 * 2);
}

}  // namespace
}  // namespace zembrik::media
