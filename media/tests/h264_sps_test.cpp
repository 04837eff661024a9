#include "media/h264_sps.h"

#include <gtest/gtest.h>

#include "desk_protocol/annexb.h"
#include "media/h264_decoder.h"
#include "streams.h"

namespace zembrik::media {
namespace {

using testing::Bytes;

std::optional<SpsPictureSize> first_sps_size(const Bytes& stream) {
  for (const auto& unit : desk_protocol::split_nal_units(stream, desk_protocol::VideoCodec::h264)) {
    if (unit.type == 7) return read_sps_picture_size(unit.bytes);
  }
  return std::nullopt;
}

// How a hand-made parameter set tells the output order: its picture order
// type and, when `vui`, a VUI (with NAL HRD parameters when `hrd`) whose
// bitstream restriction, when `reorder` is given, allows that many pictures
// out of order.
struct OrderFields {
  std::uint64_t order_type = 2;
  bool vui = false;
  bool hrd = false;
  std::optional<std::uint64_t> reorder;
};

// A baseline parameter set for a picture of whole macroblocks, bit by bit.
Bytes baseline_sps(std::uint32_t width_mbs, std::uint32_t height_mbs, const OrderFields& order = {}) {
  std::vector<bool> bits;
  auto put = [&](std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
  };
  auto ue = [&](std::uint64_t value) {
    int length = 0;
    while ((value + 1) >> (length + 1)) ++length;
    put(0, length);
    put(value + 1, length + 1);
  };
  put(66, 8);  // profile
  put(0, 8);
  put(51, 8);  // level
  ue(0);       // id
  ue(0);       // log2_max_frame_num - 4
  ue(order.order_type);
  if (order.order_type == 0) ue(0);  // log2_max_pic_order_cnt_lsb - 4
  ue(1);                             // reference frames
  put(0, 1);
  ue(width_mbs - 1);
  ue(height_mbs - 1);
  put(1, 1);  // frames only
  put(1, 1);  // direct 8x8
  put(0, 1);  // no cropping
  put(order.vui, 1);
  if (order.vui) {
    put(1, 1);  // aspect ratio: extended SAR
    put(255, 8);
    put(0x00010001, 32);
    put(0, 3);  // no overscan, video signal or chroma location
    put(1, 1);  // timing
    put(1, 32);
    put(60, 32);
    put(1, 1);
    put(order.hrd, 1);
    if (order.hrd) {
      ue(1);  // two schedules
      put(0, 8);
      for (int i = 0; i < 2; ++i) {
        ue(1000);
        ue(2000);
        put(0, 1);
      }
      put(0x5555, 20);
    }
    put(0, 1);  // no VCL HRD
    if (order.hrd) put(0, 1);
    put(0, 1);  // no pic_struct
    put(order.reorder.has_value(), 1);
    if (order.reorder) {
      put(1, 1);
      for (int i = 0; i < 4; ++i) ue(i == 0 ? 2 : 16);
      ue(*order.reorder);
      ue(*order.reorder + 1);
    }
  }
  put(1, 1);  // stop bit
  while (bits.size() % 8) bits.push_back(false);
  Bytes unit{0x67};
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    std::uint8_t byte = 0;
    for (std::size_t k = 0; k < 8; ++k) byte = static_cast<std::uint8_t>(byte << 1 | bits[i + k]);
    unit.push_back(byte);
  }
  return unit;
}

TEST(H264Sps, ReadsThePictureSizeOfRealStreams) {
  struct Case {
    const char* stream;
    std::uint64_t coded_width, coded_height, width, height;
  };
  for (const Case& c : {Case{"a.h264", 320, 240, 320, 240}, Case{"b.h264", 176, 144, 176, 144},
                        Case{"large.h264", 1280, 720, 1280, 720}, Case{"crop.h264", 336, 256, 322, 242},
                        Case{"yuv444.h264", 160, 128, 160, 120}, Case{"cqm.h264", 320, 240, 320, 240},
                        Case{"bframes.h264", 320, 240, 320, 240}}) {
    SCOPED_TRACE(c.stream);
    const auto size = first_sps_size(testing::read_stream(c.stream));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->coded_width, c.coded_width);
    EXPECT_EQ(size->coded_height, c.coded_height);
    EXPECT_EQ(size->width, c.width);
    EXPECT_EQ(size->height, c.height);
  }
}

TEST(H264Sps, TellsWhetherPicturesMayComeOutOfOrder) {
  struct Case {
    const char* name;
    std::optional<OrderFields> made;  // else `name` is a stream's file
    bool may_reorder;
  };
  const Case cases[] = {
      {"a.h264", std::nullopt, false},  // no B-frames: order type 2
      {"bframes.h264", std::nullopt, true},
      {"cqm.h264", std::nullopt, true},
      {"order type 2", OrderFields{}, false},
      {"order type 0 without VUI", OrderFields{.order_type = 0, .vui = false, .hrd = false, .reorder = {}}, true},
      {"order type 0, VUI without restriction", OrderFields{.order_type = 0, .vui = true, .hrd = false, .reorder = {}}, true},
      {"order type 0, no reordering", OrderFields{.order_type = 0, .vui = true, .hrd = false, .reorder = 0}, false},
      {"order type 0, one reordered", OrderFields{.order_type = 0, .vui = true, .hrd = false, .reorder = 1}, true},
      {"order type 0, HRD, no reordering", OrderFields{.order_type = 0, .vui = true, .hrd = true, .reorder = 0}, false},
      {"order type 0, HRD, two reordered", OrderFields{.order_type = 0, .vui = true, .hrd = true, .reorder = 2}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = c.made ? read_sps_picture_size(baseline_sps(20, 15, *c.made))
                             : first_sps_size(testing::read_stream(c.name));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->coded_width, 320u);
    EXPECT_EQ(read->may_reorder(), c.may_reorder);
  }
}

TEST(H264Sps, RefusesWhatIsNotAWholeParameterSet) {
  const Bytes sps = baseline_sps(20, 15);
  ASSERT_TRUE(read_sps_picture_size(sps));
  EXPECT_EQ(read_sps_picture_size(sps)->coded_width, 320u);
  for (std::size_t cut = 0; cut < sps.size() - 1; ++cut) {
    EXPECT_FALSE(read_sps_picture_size(std::span(sps).first(cut))) << cut;
  }
  Bytes not_sps = sps;
  not_sps[0] = 0x68;
  EXPECT_FALSE(read_sps_picture_size(not_sps));
  // 33 leading zeros: no exp-Golomb code of ours.
  EXPECT_FALSE(read_sps_picture_size(Bytes{0x67, 66, 0, 51, 0, 0, 0, 0, 0, 0x80}));
}

TEST(H264Sps, AnOversizeParameterSetNeverReachesTheDecoder) {
  struct Case {
    std::uint32_t width_mbs, height_mbs;
    const char* size;
  };
  for (const Case& c : {Case{1024, 1024, "16384×16384"}, Case{2048, 16, "32768×256"}, Case{65536, 65536, "1048576×1048576"}}) {
    SCOPED_TRACE(c.size);
    auto decoder = H264Decoder::open();
    ASSERT_TRUE(decoder);
    Bytes unit{0, 0, 0, 1};
    const Bytes sps = baseline_sps(c.width_mbs, c.height_mbs);
    unit.insert(unit.end(), sps.begin(), sps.end());
    auto result = decoder.value().decode(unit, 0);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::string("picture too large for the decoder's budget: ") + c.size);
  }
}

}  // namespace
}  // namespace zembrik::media
