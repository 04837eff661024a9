#include "media/h264_sps.h"

#include <vector>

namespace zembrik::media {
namespace {

// The bits of an RBSP, with the emulation prevention bytes (00 00 03)
// taken out. Reads past the end fail instead of inventing bits.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> payload) {
    bytes_.reserve(payload.size());
    int zeros = 0;
    for (std::uint8_t byte : payload) {
      if (zeros >= 2 && byte == 3) {
        zeros = 0;
        continue;
      }
      zeros = byte == 0 ? zeros + 1 : 0;
      bytes_.push_back(byte);
    }
  }

  bool failed() const { return failed_; }

  std::uint64_t bits(unsigned count) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) value = (value << 1) | bit();
    return value;
  }

  // ue(v); at most 32 leading zeros.
  std::uint64_t ue() {
    unsigned zeros = 0;
    while (!failed_ && bit() == 0) {
      if (++zeros > 32) {
        failed_ = true;
        return 0;
      }
    }
    return ((std::uint64_t{1} << zeros) - 1) + bits(zeros);
  }

  // se(v), kept only as far as it is skipped.
  void skip_se() { ue(); }

 private:
  std::uint64_t bit() {
    if (position_ >= bytes_.size() * 8) {
      failed_ = true;
      return 0;
    }
    const std::uint64_t value = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1;
    ++position_;
    return value;
  }

  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

bool has_chroma_format(std::uint64_t profile) {
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
      return true;
    default:
      return false;
  }
}

void skip_scaling_list(BitReader& reader, int size) {
  std::int64_t last = 8;
  std::int64_t next = 8;
  for (int j = 0; j < size && !reader.failed(); ++j) {
    if (next != 0) {
      const std::uint64_t code = reader.ue();
      const std::int64_t delta = code % 2 ? static_cast<std::int64_t>((code + 1) / 2) : -static_cast<std::int64_t>(code / 2);
      next = ((last + delta) % 256 + 256) % 256;
    }
    if (next != 0) last = next;
  }
}

void skip_hrd_parameters(BitReader& reader) {
  const std::uint64_t count = reader.ue() + 1;
  reader.bits(8);  // bit_rate_scale, cpb_size_scale
  for (std::uint64_t i = 0; i < count && i < 32 && !reader.failed(); ++i) {
    reader.ue();
    reader.ue();
    reader.bits(1);
  }
  reader.bits(20);  // four delay and offset lengths
}

// max_num_reorder_frames from the VUI, when it carries a bitstream restriction.
std::optional<std::uint64_t> read_vui_reorder_frames(BitReader& reader) {
  if (reader.bits(1) != 0 && reader.bits(8) == 255) reader.bits(32);  // aspect ratio, extended SAR
  if (reader.bits(1) != 0) reader.bits(1);                             // overscan
  if (reader.bits(1) != 0) {                                           // video signal type
    reader.bits(4);
    if (reader.bits(1) != 0) reader.bits(24);
  }
  if (reader.bits(1) != 0) {  // chroma sample location
    reader.ue();
    reader.ue();
  }
  if (reader.bits(1) != 0) reader.bits(65);  // timing
  const bool nal_hrd = reader.bits(1) != 0;
  if (nal_hrd) skip_hrd_parameters(reader);
  const bool vcl_hrd = reader.bits(1) != 0;
  if (vcl_hrd) skip_hrd_parameters(reader);
  if (nal_hrd || vcl_hrd) reader.bits(1);  // low_delay_hrd
  reader.bits(1);                          // pic_struct_present
  if (reader.bits(1) == 0 || reader.failed()) return std::nullopt;
  reader.bits(1);
  for (int i = 0; i < 4; ++i) reader.ue();  // size and motion vector limits
  const std::uint64_t reorder = reader.ue();
  reader.ue();  // max_dec_frame_buffering
  if (reader.failed()) return std::nullopt;
  return reorder;
}

}  // namespace

std::optional<SpsPictureSize> read_sps_picture_size(std::span<const std::uint8_t> nal_unit) {
  if (nal_unit.size() < 4 || (nal_unit[0] & 0x1f) != 7) return std::nullopt;
  BitReader reader(nal_unit.subspan(1));
  const std::uint64_t profile = reader.bits(8);
  reader.bits(16);  // constraint flags, level
  reader.ue();      // seq_parameter_set_id
  std::uint64_t chroma_format = 1;
  bool separate_planes = false;
  std::uint64_t depth_luma = 8;
  std::uint64_t depth_chroma = 8;
  if (has_chroma_format(profile)) {
    chroma_format = reader.ue();
    if (chroma_format > 3) return std::nullopt;
    if (chroma_format == 3) separate_planes = reader.bits(1) != 0;
    depth_luma = reader.ue() + 8;
    depth_chroma = reader.ue() + 8;
    reader.bits(1);   // transform bypass
    if (reader.bits(1) != 0) {
      const int lists = chroma_format != 3 ? 8 : 12;
      for (int i = 0; i < lists && !reader.failed(); ++i) {
        if (reader.bits(1) != 0) skip_scaling_list(reader, i < 6 ? 16 : 64);
      }
    }
  }
  reader.ue();  // log2_max_frame_num
  const std::uint64_t order_type = reader.ue();
  if (order_type == 0) {
    reader.ue();
  } else if (order_type == 1) {
    reader.bits(1);
    reader.skip_se();
    reader.skip_se();
    const std::uint64_t cycle = reader.ue();
    if (cycle > 255) return std::nullopt;
    for (std::uint64_t i = 0; i < cycle && !reader.failed(); ++i) reader.skip_se();
  } else if (order_type > 2) {
    return std::nullopt;
  }
  reader.ue();     // max_num_ref_frames
  reader.bits(1);  // gaps allowed
  const std::uint64_t width_mbs = reader.ue() + 1;
  const std::uint64_t height_units = reader.ue() + 1;
  const bool frames_only = reader.bits(1) != 0;
  if (!frames_only) reader.bits(1);
  reader.bits(1);  // direct_8x8_inference
  std::uint64_t crop[4] = {0, 0, 0, 0};
  if (reader.bits(1) != 0) {
    for (auto& side : crop) side = reader.ue();
  }
  if (reader.failed()) return std::nullopt;

  SpsPictureSize size;
  size.coded_width = width_mbs * 16;
  size.coded_height = height_units * 16 * (frames_only ? 1 : 2);
  const bool monochrome = chroma_format == 0 || separate_planes;
  const std::uint64_t unit_x = monochrome ? 1 : (chroma_format == 3 ? 1 : 2);
  const std::uint64_t unit_y = (monochrome ? 1 : (chroma_format == 1 ? 2 : 1)) * (frames_only ? 1 : 2);
  const std::uint64_t crop_x = unit_x * (crop[0] + crop[1]);
  const std::uint64_t crop_y = unit_y * (crop[2] + crop[3]);
  if (crop_x >= size.coded_width || crop_y >= size.coded_height) return std::nullopt;
  size.width = size.coded_width - crop_x;
  size.height = size.coded_height - crop_y;
  size.chroma_format = chroma_format;
  size.bit_depth_luma = depth_luma;
  size.bit_depth_chroma = depth_chroma;
  size.order_type = order_type;
  if (reader.bits(1) != 0) size.max_reorder_frames = read_vui_reorder_frames(reader);
  return size;
}

}  // namespace zembrik::media
