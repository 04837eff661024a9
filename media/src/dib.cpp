#include "media/dib.h"

#include <cstdint>
#include <new>

namespace zembrik::media {

namespace {

constexpr std::size_t kHeaderBytes = 40;
constexpr std::size_t kFileHeaderBytes = 14;

std::uint32_t u32(std::string_view b, std::size_t at) {
  return std::uint32_t{static_cast<std::uint8_t>(b[at])} | std::uint32_t{static_cast<std::uint8_t>(b[at + 1])} << 8 |
         std::uint32_t{static_cast<std::uint8_t>(b[at + 2])} << 16 |
         std::uint32_t{static_cast<std::uint8_t>(b[at + 3])} << 24;
}

std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

}  // namespace

std::optional<RgbaPicture> dib_to_rgba(std::string_view block) {
  if (block.size() < kHeaderBytes + 4) return std::nullopt;
  const std::uint32_t header = u32(block, 0);
  const auto width = static_cast<std::int32_t>(u32(block, 4));
  const auto height = static_cast<std::int32_t>(u32(block, 8));
  const std::uint16_t bits = u16(block, 14);
  const std::uint32_t compression = u32(block, 16);
  const std::uint32_t colours = u32(block, 32);
  if (header < kHeaderBytes || width < 1 || width > static_cast<std::int32_t>(kMaxPngSide) || height == 0 ||
      height < -static_cast<std::int32_t>(kMaxPngSide) || height > static_cast<std::int32_t>(kMaxPngSide))
    return std::nullopt;
  if ((bits != 24 && bits != 32) || !(compression == 0 || (compression == 3 && bits == 32))) return std::nullopt;
  const std::uint64_t offset = std::uint64_t{header} + (compression == 0 ? std::uint64_t{colours} * 4 : 12);
  const std::uint64_t stride = (std::uint64_t{bits} * static_cast<std::uint32_t>(width) + 31) / 32 * 4;
  const auto rows = static_cast<std::uint32_t>(height < 0 ? -height : height);
  if (block.size() < offset + stride * rows) return std::nullopt;

  RgbaPicture picture{static_cast<std::uint32_t>(width), rows, {}};
  try {
    picture.pixels.resize(std::size_t{picture.width} * rows * 4);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  const std::size_t step = bits / 8;
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint32_t source_row = height < 0 ? r : rows - 1 - r;
    const char* from = block.data() + offset + stride * source_row;
    std::uint8_t* to = picture.pixels.data() + std::size_t{picture.width} * 4 * r;
    for (std::uint32_t x = 0; x < picture.width; ++x, from += step, to += 4) {
      to[0] = static_cast<std::uint8_t>(from[2]);
      to[1] = static_cast<std::uint8_t>(from[1]);
      to[2] = static_cast<std::uint8_t>(from[0]);
      to[3] = bits == 32 ? static_cast<std::uint8_t>(from[3]) : 255;
    }
  }
  return picture;
}

std::string rgba_to_dib(const RgbaPicture& picture) {
  const std::size_t row_bytes = std::size_t{picture.width} * 4;
  std::string out;
  put32(out, kHeaderBytes);
  put32(out, picture.width);
  put32(out, picture.height);
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);                                    // BI_RGB
  put32(out, picture.width * picture.height * 4u);  // in 32 bits, as the header holds it
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  out.resize(kHeaderBytes + row_bytes * picture.height);
  char* to = out.data() + kHeaderBytes;
  for (std::uint32_t r = 0; r < picture.height; ++r) {
    const std::uint8_t* from = picture.pixels.data() + row_bytes * (picture.height - 1 - r);
    for (std::uint32_t x = 0; x < picture.width; ++x, from += 4, to += 4) {
      to[0] = static_cast<char>(from[2]);
      to[1] = static_cast<char>(from[1]);
      to[2] = static_cast<char>(from[0]);
      to[3] = static_cast<char>(from[3]);
    }
  }
  return out;
}

std::string bmp_file(std::string_view dib) {
  std::string out = "BM";
  put32(out, static_cast<std::uint32_t>(kFileHeaderBytes + dib.size()));
  put32(out, 0);
  put32(out, static_cast<std::uint32_t>(kFileHeaderBytes + kHeaderBytes));
  out += dib;
  return out;
}

std::optional<std::string_view> dib_of_bmp_file(std::string_view bmp) {
  if (bmp.size() < kFileHeaderBytes || !bmp.starts_with("BM")) return std::nullopt;
  return bmp.substr(kFileHeaderBytes);
}

}  // namespace zembrik::media
