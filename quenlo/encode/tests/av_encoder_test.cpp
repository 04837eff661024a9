#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "desk_protocol/annexb.h"
#include "encode/av_encoder.h"
#include "encode/tests/stream_check.h"

namespace quenlo::enc {
namespace {

using testing::moving_ramp;
using testing::noise_picture;
using testing::probed_frame_count;

struct CodecCase {
  std::string encoder;
  desk_protocol::VideoCodec codec;
  std::string format;
};

class SoftwareEncoder : public ::testing::TestWithParam<CodecCase> {
 protected:
  void SetUp() override {
    if (!av_encoder_present(GetParam().encoder)) GTEST_SKIP() << GetParam().encoder << " is not in this libavcodec";
  }

  std::unique_ptr<EncoderBackend> open(std::uint32_t width, std::uint32_t height, std::uint32_t bitrate,
                                       std::vector<std::string>* log = nullptr) {
    EncoderTuning tuning;
    tuning.fps = 30;
    tuning.bitrate = bitrate;
    tuning.quality = 0;
    auto opened = open_av_encoder({GetParam().encoder, GetParam().codec, width, height, tuning},
                                  [log](std::string_view line) {
                                    if (log) log->emplace_back(line);
                                  });
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    return opened ? std::move(opened).value() : nullptr;
  }
};

std::vector<Packet> encode(EncoderBackend& encoder, const std::vector<std::uint8_t>& picture, std::uint32_t width,
                           std::int64_t index) {
  auto packets = encoder.encode_nv12(picture, width, index * 333'333, 333'333);
  EXPECT_TRUE(packets) << (packets ? "" : packets.error());
  return packets ? packets.value() : std::vector<Packet>{};
}

TEST_P(SoftwareEncoder, TwentyPicturesGiveTwentyAnnexBFrames) {
  auto encoder = open(1280, 720, 3'000'000);
  ASSERT_TRUE(encoder);
  std::vector<Packet> units;
  for (std::uint32_t i = 0; i < 20; ++i) {
    auto packets = encode(*encoder, moving_ramp(1280, 720, i), 1280, i);
    // Low latency: every picture's access unit comes out with it.
    ASSERT_EQ(packets.size(), 1u) << "picture " << i;
    units.insert(units.end(), packets.begin(), packets.end());
  }
  auto rest = encoder->drain();
  ASSERT_TRUE(rest);
  units.insert(units.end(), rest.value().begin(), rest.value().end());
  ASSERT_EQ(units.size(), 20u);
  for (const Packet& unit : units) EXPECT_TRUE(desk_protocol::starts_with_start_code(unit));
  EXPECT_TRUE(desk_protocol::is_keyframe(units.front(), GetParam().codec));
  EXPECT_FALSE(desk_protocol::is_keyframe(units[1], GetParam().codec));
  EXPECT_EQ(encoder->last_output_time(), 19 * 333'333);
  EXPECT_EQ(probed_frame_count(units, GetParam().format), 20);
  EXPECT_FALSE(encoder->encode_nv12(moving_ramp(1280, 720, 20), 1280, 20 * 333'333, 333'333));
}

TEST_P(SoftwareEncoder, KeyframeRequestMakesTheNextUnitAnIdr) {
  auto encoder = open(640, 360, 1'000'000);
  ASSERT_TRUE(encoder);
  for (std::uint32_t i = 0; i < 5; ++i) {
    auto packets = encode(*encoder, moving_ramp(640, 360, i), 640, i);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(desk_protocol::is_keyframe(packets[0], GetParam().codec), i == 0) << i;
  }
  EXPECT_TRUE(encoder->force_keyframe());
  auto forced = encode(*encoder, moving_ramp(640, 360, 5), 640, 5);
  ASSERT_EQ(forced.size(), 1u);
  EXPECT_TRUE(desk_protocol::is_keyframe(forced[0], GetParam().codec));
  auto after = encode(*encoder, moving_ramp(640, 360, 6), 640, 6);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_FALSE(desk_protocol::is_keyframe(after[0], GetParam().codec));
}

TEST_P(SoftwareEncoder, LowerBitrateShrinksThePictures) {
  auto encoder = open(640, 360, 4'000'000);
  ASSERT_TRUE(encoder);
  auto bytes_of = [&](std::uint32_t first, std::uint32_t count) {
    std::size_t total = 0;
    for (std::uint32_t i = first; i < first + count; ++i) {
      for (const Packet& packet : encode(*encoder, noise_picture(640, 360, i), 640, i)) total += packet.size();
    }
    return total;
  };
  (void)bytes_of(0, 10);  // past the first keyframe and the rate control's start
  const std::size_t high = bytes_of(10, 20);
  EXPECT_TRUE(encoder->set_bitrate(400'000));
  (void)bytes_of(30, 10);
  const std::size_t low = bytes_of(40, 20);
  EXPECT_LT(low * 3, high) << "high " << high << " low " << low;
}

TEST_P(SoftwareEncoder, TakesPaddedRowsAndRefusesShortPictures) {
  auto encoder = open(320, 240, 1'000'000);
  ASSERT_TRUE(encoder);
  // Rows of 384 bytes: the picture is copied row by row.
  std::vector<std::uint8_t> padded(384 * 360, 128);
  auto packets = encoder->encode_nv12(padded, 384, 0, 333'333);
  ASSERT_TRUE(packets);
  EXPECT_EQ(packets.value().size(), 1u);
  const std::vector<std::uint8_t> short_picture(320 * 240, 0);
  auto refused = encoder->encode_nv12(short_picture, 320, 333'333, 333'333);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.kind(), zembrik::ErrorKind::invalid_data);
}

INSTANTIATE_TEST_SUITE_P(Codecs, SoftwareEncoder,
                         ::testing::Values(CodecCase{"libx264", desk_protocol::VideoCodec::h264, "h264"},
                                           CodecCase{"libx265", desk_protocol::VideoCodec::hevc, "hevc"}),
                         [](const auto& test) { return test.param.encoder; });

TEST(EncoderTuning, ReportsTheLowLatencySettingsAtOpening) {
  if (!av_encoder_present("libx264")) GTEST_SKIP();
  EncoderTuning tuning;
  tuning.fps = 30;
  tuning.bitrate = 6'000'000;
  tuning.gop_seconds = 20;
  std::vector<std::string> log;
  auto opened = open_av_encoder({"libx264", desk_protocol::VideoCodec::h264, 1280, 720, tuning},
                                [&log](std::string_view line) { log.emplace_back(line); });
  ASSERT_TRUE(opened);
  const std::vector<std::string> expected = {
      "[tune] 画质/速度权衡 = 0 ✓",          "[tune] 码率控制模式(1=峰值受限VBR) = 1 ✓",
      "[tune] 平均码率(bit/s) = 6000000 ✓",   "[tune] 峰值码率(bit/s) = 9000000 ✓",
      "[tune] VBV 缓冲(bit, 2 帧) = 400000 ✓", "[tune] 低延迟模式 = 1 ✓",
      "[tune] B 帧数 = 0 ✓",                   "[tune] GOP(帧) = 600 ✓",
      "[tune] 编码线程数 = 0 ✓",
  };
  EXPECT_EQ(log, expected);
}

TEST(EncoderTuning, ComputesGopBufferAndPeakFromTheRate) {
  struct Case {
    std::uint32_t fps, bitrate, gop_seconds;
    std::uint32_t gop_frames, buffer_bits, max_bitrate;
  };
  const std::vector<Case> cases = {
      {30, 6'000'000, 20, 600, 400'000, 9'000'000},
      {0, 6'000'000, 20, 20, 12'000'000, 9'000'000},  // fps 0 counts as 1
      {60, 12'000'000, 120, 7200, 400'000, 18'000'000},
      {4'000'000'000u, 4'000'000'000u, 120, 4'294'967'295u, 2, 1'705'032'704u},  // saturating GOP, u32 peak
  };
  for (const Case& c : cases) {
    EncoderTuning tuning;
    tuning.fps = c.fps;
    tuning.bitrate = c.bitrate;
    tuning.gop_seconds = c.gop_seconds;
    EXPECT_EQ(tuning.gop_frames(), c.gop_frames);
    EXPECT_EQ(tuning.buffer_bits(), c.buffer_bits);
    EXPECT_EQ(tuning.max_bitrate(), c.max_bitrate);
  }
  EXPECT_EQ(preset_for_quality(0), "ultrafast");
  EXPECT_EQ(preset_for_quality(50), "superfast");
  EXPECT_EQ(preset_for_quality(100), "veryfast");
}

}  // namespace
}  // namespace quenlo::enc
