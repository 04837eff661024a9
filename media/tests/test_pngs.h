// PNG files for the clipboard tests: pictures of one colour as our encoder
// writes them and as another program's might, and a header that claims a
// size its data does not hold.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <variant>

#include "media/png.h"

namespace zembrik::media::testing {

inline std::string png_of(std::uint32_t width, std::uint32_t height, std::uint8_t red) {
  RgbaPicture picture{width, height, {}};
  for (std::uint32_t i = 0; i < width * height; ++i) picture.pixels.insert(picture.pixels.end(), {red, 20, 30, 255});
  return std::get<std::string>(encode_png(picture));
}

inline void put32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xFF);
}

// An 8-bit RGBA PNG of the header's size around the compressed rows `idat`.
inline std::string png_around(std::uint32_t width, std::uint32_t height, const std::string& idat) {
  auto chunk = [](std::string& out, const std::string& type, const std::string& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    put32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  };
  std::string header;
  put32(header, width);
  put32(header, height);
  header += std::string("\x08\x06\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", idat);
  chunk(png, "IEND", "");
  return png;
}

// A PNG whose header claims a picture of `width` x `height`, with hardly any data.
inline std::string claimed_png(std::uint32_t width, std::uint32_t height) {
  return png_around(width, height, std::string("\x78\x01\x01\x00\x00\xff\xff\x00\x00\x00\x01", 11));
}

// The picture of png_of as another program's encoder writes it: rows stored
// uncompressed, so the bytes differ from ours while the pixels are the same.
inline std::string foreign_png_of(std::uint32_t width, std::uint32_t height, std::uint8_t red) {
  std::string rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    rows += '\0';  // no filter
    for (std::uint32_t x = 0; x < width; ++x) rows += std::string{static_cast<char>(red), 20, 30, '\xff'};
  }
  std::string idat(compressBound(static_cast<uLong>(rows.size())), '\0');
  uLongf packed = static_cast<uLongf>(idat.size());
  if (compress2(reinterpret_cast<Bytef*>(idat.data()), &packed, reinterpret_cast<const Bytef*>(rows.data()),
                static_cast<uLong>(rows.size()), Z_NO_COMPRESSION) != Z_OK)
    return {};
  idat.resize(packed);
  return png_around(width, height, idat);
}

}  // namespace zembrik::media::testing
