#include "capture/picture_checks.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ostream>
#include <string>

namespace quenlo::cap {

namespace {

std::atomic<bool> picture_described{false};
std::atomic<bool> copy_described{false};

// B8G8R8A8 in the numbering the agent's diagnostics print.
constexpr int kBgraFormatNumber = 87;

constexpr std::uint32_t kTagWidth = 1280;
constexpr std::uint32_t kTagHeight = 720;
constexpr std::uint64_t kTagThreshold = 60'480;

}  // namespace

std::optional<PackedPicture> read_picture_bgra(const CapturedPicture& picture, std::ostream& out) {
  const std::uint64_t row_length = std::uint64_t{picture.width} * 4;
  if (picture.height == 0 || picture.stride < row_length ||
      picture.pixels.size() < std::uint64_t{picture.stride} * (picture.height - 1) + row_length)
    return std::nullopt;
  if (!picture_described.exchange(true))
    out << "  [源纹理] " << picture.width << "x" << picture.height << " fmt=" << kBgraFormatNumber << "\n";
  PackedPicture packed;
  packed.row_length = static_cast<std::uint32_t>(row_length);
  packed.bytes.reserve(row_length * picture.height);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const auto row = picture.pixels.subspan(std::uint64_t{y} * picture.stride, row_length);
    packed.bytes.insert(packed.bytes.end(), row.begin(), row.end());
  }
  if (!copy_described.exchange(true)) {
    out << "  [回读] RowPitch=" << picture.stride << " 期望每行=" << row_length << "  左上角前 8 字节=[";
    const std::size_t shown = std::min<std::size_t>(8, picture.pixels.size());
    for (std::size_t i = 0; i < shown; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x", picture.pixels[i]);
      out << (i ? ", " : "") << hex;
    }
    out << "]\n";
  }
  return packed;
}

double nonblack_ratio(std::span<const std::uint8_t> bytes, std::uint64_t stride, std::uint32_t width,
                      std::uint32_t height) {
  if (width == 0 || height == 0) return 0;
  const std::uint32_t step_x = std::max<std::uint32_t>(1, width / 96);
  const std::uint32_t step_y = std::max<std::uint32_t>(1, height / 96);
  std::uint64_t points = 0;
  std::uint64_t lit = 0;
  for (std::uint32_t y = 0; y < height; y += step_y)
    for (std::uint32_t x = 0; x < width; x += step_x) {
      ++points;
      const std::uint64_t at = y * stride + std::uint64_t{x} * 4;
      if (at + 3 <= bytes.size() && (bytes[at] || bytes[at + 1] || bytes[at + 2])) ++lit;
    }
  return static_cast<double>(lit) / static_cast<double>(points);
}

bool any_nonblack(std::span<const std::uint8_t> bytes, std::uint64_t stride, std::uint32_t width, std::uint32_t height) {
  for (std::uint64_t y = 0; y < height; ++y) {
    const std::uint64_t row = y * stride;
    if (row >= bytes.size()) return false;
    const std::uint64_t end = std::min<std::uint64_t>(row + std::uint64_t{width} * 4, bytes.size());
    for (std::uint64_t at = row; at + 3 <= end; at += 4)
      if (bytes[at] || bytes[at + 1] || bytes[at + 2]) return true;
  }
  return false;
}

std::uint8_t decode_frame_tag(std::span<const std::uint8_t> luma) {
  std::uint8_t tag = 0;
  for (std::uint32_t bit = 0; bit < 6; ++bit) {
    std::uint64_t sum = 0;
    for (std::uint32_t y = bit; y < kTagHeight; y += 6)
      for (const std::uint32_t x : {160u, 320u, 640u, 960u}) {
        const std::uint64_t at = std::uint64_t{y} * kTagWidth + x;
        if (at < luma.size()) sum += luma[at];
      }
    if (sum >= kTagThreshold) tag = static_cast<std::uint8_t>(tag | 1u << bit);
  }
  return tag;
}

void count_nal_types(std::span<const std::uint8_t> stream, std::map<std::uint8_t, std::uint64_t>& counts) {
  std::size_t i = 0;
  while (i + 4 < stream.size()) {
    std::size_t header = 0;
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1)
      header = i + 3;
    else if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1)
      header = i + 4;
    if (header == 0) {
      ++i;
      continue;
    }
    ++counts[static_cast<std::uint8_t>(stream[header] & 0x1F)];
    i = header + 1;
  }
}

}  // namespace quenlo::cap
