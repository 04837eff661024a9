// Where the remote picture lies in the window, and pointer positions on the
// 0..65535 scale over it.
#pragma once

#include <cstdint>
#include <utility>

namespace corvix::viewer {

struct PictureRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool has_size() const { return width > 0 && height > 0; }
  bool contains(std::int32_t x, std::int32_t y) const {
    return x >= left && x < left + width && y >= top && y < top + height;
  }
  bool operator==(const PictureRect&) const = default;
};

// The largest rectangle of the source's aspect ratio inside the target, centred.
PictureRect fit_picture_rect(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t target_width,
                             std::uint32_t target_height);

// A client point on the 0..65535 scale over `rect`; points outside land on
// its nearest edge; (0, 0) when the rectangle has no size.
std::pair<std::uint16_t, std::uint16_t> normalise_client_point(std::int32_t x, std::int32_t y, const PictureRect& rect);

}  // namespace corvix::viewer
