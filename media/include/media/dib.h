// Device-independent bitmaps (a BITMAPINFOHEADER and its pixels), as the
// clipboard carries pictures besides PNG, and the BMP file around one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "media/png.h"

namespace zembrik::media {

// The picture of a bitmap block, or none when the block is refused: a header
// under 40 bytes, a width outside 1..kMaxPngSide, a height of 0 or beyond
// kMaxPngSide either way, other than 24 or 32 bits, a compression other than
// BI_RGB (or BI_BITFIELDS with 32 bits), or a block too short for its rows.
// 24-bit pixels get alpha 255; 32-bit ones keep their fourth byte as alpha.
std::optional<RgbaPicture> dib_to_rgba(std::string_view block);

// The block of 40 + width x height x 4 bytes: a 40-byte header (32 bits,
// BI_RGB, positive height) and the rows bottom first as blue, green, red, alpha.
std::string rgba_to_dib(const RgbaPicture& picture);

// A BMP file: the 14-byte file header before the block of `rgba_to_dib`.
std::string bmp_file(std::string_view dib);
// The block inside a BMP file; none without its "BM" header.
std::optional<std::string_view> dib_of_bmp_file(std::string_view bmp);

}  // namespace zembrik::media
