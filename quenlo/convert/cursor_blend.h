// Drawing the mouse cursor into a B8G8R8A8 picture by its straight alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quenlo::convert {

// Where the cursor picture lies, in picture pixels; x1 and y1 exclusive.
struct CursorRect {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  bool operator==(const CursorRect&) const = default;
};

// The cursor picture: B8G8R8A8, straight alpha, rows of `width` pixels.
struct CursorImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A writable B8G8R8A8 picture.
struct BgraCanvas {
  std::span<std::uint8_t> pixels;
  std::size_t stride = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Blends the cursor into the picture: alpha 0 leaves a pixel, 255 copies the
// cursor pixel with its alpha, anything between mixes blue, green and red as
// (cursor × a + picture × (255 − a) + 127) / 255 and sets alpha 255. Cursor
// pixels beyond the image's bytes leave the picture as it is. Returns the
// reason when nothing was drawn.
std::optional<std::string_view> blend_cursor(const BgraCanvas& picture, const std::optional<CursorRect>& rect,
                                             const CursorImage& cursor);

}  // namespace quenlo::convert
