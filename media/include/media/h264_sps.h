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
};

// `nal_unit` is one NAL unit from its header byte on, without a start code.
// None when it is not a sequence parameter set or does not parse.
std::optional<SpsPictureSize> read_sps_picture_size(std::span<const std::uint8_t> nal_unit);

}  // namespace zembrik::media
