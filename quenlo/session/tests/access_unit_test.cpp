#include "session/access_unit.h"

#include <gtest/gtest.h>

namespace quenlo::session {
namespace {

Packet nal(std::initializer_list<std::uint8_t> header) {
  Packet bytes{0, 0, 0, 1};
  bytes.insert(bytes.end(), header);
  bytes.insert(bytes.end(), {0x88, 0x84, 0x21, 0x10});
  return bytes;
}

Packet join(std::initializer_list<Packet> parts) {
  Packet all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(AccessUnitScan, TellsSlicesAndKeyframesByTheCodecsOwnHeader) {
  struct Case {
    const char* name;
    AccessUnit unit;
    desk_protocol::VideoCodec codec;
    bool slice;
    bool keyframe;
  };
  const Case cases[] = {
      {"h264 idr",
       {join({nal({0x09, 0xf0}), nal({0x67}), nal({0x68}), nal({0x65})})},
       desk_protocol::VideoCodec::h264,
       true,
       true},
      {"h264 p", {nal({0x41})}, desk_protocol::VideoCodec::h264, true, false},
      {"h264 aud+sei", {join({nal({0x09, 0xf0}), nal({0x06})})}, desk_protocol::VideoCodec::h264, false, false},
      // HEVC IDR_W_RADL (19) after VPS/SPS/PPS: its header's first byte 0x26
      // reads as H.264 type 6 (SEI), so only HEVC's layout finds the keyframe.
      {"hevc idr",
       {join({nal({0x40, 0x01}), nal({0x42, 0x01}), nal({0x44, 0x01}), nal({0x26, 0x01})})},
       desk_protocol::VideoCodec::hevc,
       true,
       true},
      {"hevc trail", {nal({0x02, 0x01})}, desk_protocol::VideoCodec::hevc, true, false},
      {"hevc filler", {nal({0x4c, 0x01})}, desk_protocol::VideoCodec::hevc, false, false},
      {"idr in a later buffer", {nal({0x09, 0xf0}), nal({0x65})}, desk_protocol::VideoCodec::h264, true, true},
      {"empty", {}, desk_protocol::VideoCodec::h264, false, false},
  };
  for (const auto& c : cases) {
    const auto facts = scan_access_unit(c.unit, c.codec);
    EXPECT_EQ(facts.has_slice, c.slice) << c.name;
    EXPECT_EQ(facts.has_keyframe, c.keyframe) << c.name;
  }
}

TEST(AccessUnitScan, CountsBytesAndTypesBelowSixteen) {
  const AccessUnit unit{join({nal({0x67}), nal({0x68}), nal({0x65})}), nal({0x65})};
  const auto facts = scan_access_unit(unit, desk_protocol::VideoCodec::h264);
  EXPECT_EQ(facts.bytes, unit[0].size() + unit[1].size());
  EXPECT_EQ(facts.type_counts[7], 1u);
  EXPECT_EQ(facts.type_counts[8], 1u);
  EXPECT_EQ(facts.type_counts[5], 2u);
  const auto hevc = scan_access_unit({nal({0x26, 0x01}), nal({0x4c, 0x01})}, desk_protocol::VideoCodec::hevc);
  std::uint64_t counted = 0;
  for (auto n : hevc.type_counts) counted += n;
  EXPECT_EQ(counted, 0u);  // types 19 and 38 lie above the counted range
}

}  // namespace
}  // namespace quenlo::session

namespace quenlo::session {
namespace {

TEST(AccessUnitClose, H264GetsATrailingDelimiterHevcNothing) {
  AccessUnit h264{{0, 0, 0, 1, 0x65, 0x88}};
  close_access_unit(h264, desk_protocol::VideoCodec::h264);
  ASSERT_EQ(h264.size(), 2u);
  EXPECT_EQ(h264[1], (Packet{0, 0, 0, 1, 0x09, 0xf0}));
  EXPECT_TRUE(scan_access_unit(h264, desk_protocol::VideoCodec::h264).has_keyframe);
  AccessUnit hevc{{0, 0, 0, 1, 0x26, 0x01}};
  close_access_unit(hevc, desk_protocol::VideoCodec::hevc);
  EXPECT_EQ(hevc.size(), 1u);
}

}  // namespace
}  // namespace quenlo::session
