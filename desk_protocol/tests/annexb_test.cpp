#include "desk_protocol/annexb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace desk_protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct SplitCase {
  std::string name;
  Bytes stream;
  VideoCodec codec;
  std::vector<Bytes> units;
  std::vector<std::uint8_t> types;
};

TEST(AnnexB, SplitsUnitsAtEveryStartCodeForm) {
  const std::vector<SplitCase> cases = {
      {"four-byte codes", {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x65, 0x88, 0x80},
       VideoCodec::h264, {{0x67, 0x42}, {0x68, 0xCE}, {0x65, 0x88, 0x80}}, {7, 8, 5}},
      {"three-byte codes", {0, 0, 1, 0x41, 0x9A, 0, 0, 1, 0x41, 0x9B}, VideoCodec::h264,
       {{0x41, 0x9A}, {0x41, 0x9B}}, {1, 1}},
      {"leading garbage and an empty unit", {0xAB, 0xCD, 0, 0, 1, 0, 0, 1, 0x06, 0x05}, VideoCodec::h264,
       {{0x06, 0x05}}, {6}},
      {"emulation-prevented zeros stay inside", {0, 0, 1, 0x65, 0, 0, 3, 1, 0x11}, VideoCodec::h264,
       {{0x65, 0, 0, 3, 1, 0x11}}, {5}},
      {"HEVC headers", {0, 0, 0, 1, 0x40, 0x01, 0, 0, 0, 1, 0x42, 0x01, 0, 0, 1, 0x26, 0x01, 0xAF}, VideoCodec::hevc,
       {{0x40, 0x01}, {0x42, 0x01}, {0x26, 0x01, 0xAF}}, {32, 33, 19}},
      {"no start code", {0x65, 0x88, 0, 0}, VideoCodec::h264, {}, {}},
      {"empty", {}, VideoCodec::h264, {}, {}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto units = split_nal_units(c.stream, c.codec);
    ASSERT_EQ(units.size(), c.units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
      EXPECT_EQ(Bytes(units[i].bytes.begin(), units[i].bytes.end()), c.units[i]);
      EXPECT_EQ(units[i].type, c.types[i]);
    }
  }
}

TEST(AnnexB, TellsKeyframesByTheirPictureUnits) {
  struct Case {
    std::string name;
    Bytes stream;
    VideoCodec codec;
    bool keyframe;
  };
  const std::vector<Case> cases = {
      {"H.264 IDR behind parameter sets", {0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 1, 0, 0, 1, 0x65, 1}, VideoCodec::h264,
       true},
      {"H.264 non-IDR slice", {0, 0, 0, 1, 0x41, 0x9A}, VideoCodec::h264, false},
      {"H.264 parameter sets only", {0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 1}, VideoCodec::h264, false},
      {"HEVC IDR_W_RADL", {0, 0, 0, 1, 0x26, 0x01, 0xAF}, VideoCodec::hevc, true},
      {"HEVC IDR_N_LP", {0, 0, 0, 1, 0x28, 0x01, 0xAF}, VideoCodec::hevc, true},
      {"HEVC CRA", {0, 0, 0, 1, 0x2A, 0x01, 0xAF}, VideoCodec::hevc, true},
      {"HEVC trailing picture", {0, 0, 0, 1, 0x02, 0x01, 0xD0}, VideoCodec::hevc, false},
      // The same first byte read with the other codec's header layout.
      {"0x26 is an H.264 type 6 (SEI)", {0, 0, 1, 0x26, 1}, VideoCodec::h264, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_keyframe(c.stream, c.codec), c.keyframe);
  }
}

TEST(AnnexB, RecognisesStartCodesAtTheFront) {
  EXPECT_TRUE(starts_with_start_code(Bytes{0, 0, 1, 0x65}));
  EXPECT_TRUE(starts_with_start_code(Bytes{0, 0, 0, 1, 0x65}));
  EXPECT_FALSE(starts_with_start_code(Bytes{0, 0, 0, 0, 1}));
  EXPECT_FALSE(starts_with_start_code(Bytes{0x65, 0, 0, 1}));
  EXPECT_FALSE(starts_with_start_code(Bytes{0, 0}));
}

}  // namespace
}  // namespace desk_protocol
