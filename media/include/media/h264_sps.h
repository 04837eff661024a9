// The picture size that an H.264 sequence parameter set announces, read
// before a decoder sees it, so that a size beyond the budget is refused
// before anything is reserved for it.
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
};

// `nal_unit` is one NAL unit from its header byte on, without a start code.
// None when it is not a sequence parameter set or does not parse.
std::optional<SpsPictureSize> read_sps_picture_size(std::span<const std::uint8_t> nal_unit);

}  // namespace zembrik::media
