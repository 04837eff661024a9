// Small helpers over captured pictures that the capture diagnostics share:
// a packed copy, how much of a picture is not black, the frame number painted
// into a test picture, and the NAL unit types of an encoded stream.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "capture/captured_picture.h"

namespace quenlo::cap {

struct PackedPicture {
  std::vector<std::uint8_t> bytes;  // height rows of width × 4 bytes, no padding
  std::uint32_t row_length = 0;     // width × 4
};

// The picture's rows without padding; none when its pixels do not hold the
// rows it claims. The first call in the process that gets that far describes
// the picture, the first copy its first bytes, one line each on `out`.
std::optional<PackedPicture> read_picture_bgra(const CapturedPicture& picture, std::ostream& out);

// The share of grid points, max(width / 96, 1) apart across and max(height /
// 96, 1) down, whose blue, green or red byte is not zero; 0 without points.
// Points past the end of `bytes` count as black.
double nonblack_ratio(std::span<const std::uint8_t> bytes, std::uint64_t stride, std::uint32_t width,
                      std::uint32_t height);

// Whether any pixel of the picture has a blue, green or red byte that is not
// zero: every pixel is looked at, not a grid. Bytes past the end count as black.
bool any_nonblack(std::span<const std::uint8_t> bytes, std::uint64_t stride, std::uint32_t width, std::uint32_t height);

// The 6-bit number painted into the luma of a 1280 × 720 picture: bit b is
// set when the rows y with y mod 6 = b are bright at columns 160, 320, 640
// and 960. Bytes past the end of `luma` count as dark.
std::uint8_t decode_frame_tag(std::span<const std::uint8_t> luma);

// Adds the type of every NAL unit behind a 3- or 4-byte start code to `counts`.
void count_nal_types(std::span<const std::uint8_t> stream, std::map<std::uint8_t, std::uint64_t>& counts);

}  // namespace quenlo::cap
