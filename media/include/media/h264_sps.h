// What an H.264 sequence parameter set announces, read before a decoder sees
// it: the picture size, so that a size beyond the budget is refused before
// anything is reserved for it, and whether pictures can come out of the
// decoder in another order than they went in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace zembrik::media {

struct SpsPictureSize {
  // Whole macroblocks, as the decoder reserves them.
  std::uint64_t coded_width = 0;
  std::uint64_t coded_height = 0;
  // After the cropping window.
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  // chroma_format_idc (0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4) and the bits
  // per luma and chroma sample.
  std::uint64_t chroma_format = 1;
  std::uint64_t bit_depth_luma = 8;
  std::uint64_t bit_depth_chroma = 8;
  // pic_order_cnt_type; with 2 the output order is the decoding order.
  std::uint64_t order_type = 0;
  // max_num_reorder_frames of the bitstream restriction; none when the set
  // carries none (or its VUI does not parse).
  std::optional<std::uint64_t> max_reorder_frames;

  // Whether a picture can follow one with a later presentation time.
  bool may_reorder() const { return order_type != 2 && max_reorder_frames.value_or(1) != 0; }
};

// `nal_unit` is one NAL unit from its header byte on, without a start code.
// None when it is not a sequence parameter set or does not parse.
std::optional<SpsPictureSize> read_sps_picture_size(std::span<const std::uint8_t> nal_unit);

}  // namespace zembrik::media
