// A picture in NV12 in system memory: the luma plane, then the chroma plane
// with U and V interleaved, one pair per 2 × 2 block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zembrik::media {

struct Nv12Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Luma rows of `width` bytes, then ⌈height / 2⌉ chroma rows of
  // 2 × ⌈width / 2⌉ bytes; for even sizes width × height × 3 / 2 bytes.
  std::vector<std::uint8_t> bytes;
  // The time stamp that came with the access unit it was decoded from; -1
  // when unknown.
  std::int64_t pts = -1;

  std::size_t chroma_offset() const { return std::size_t{width} * height; }
  std::size_t chroma_stride() const { return 2 * ((std::size_t{width} + 1) / 2); }
  const std::uint8_t* luma() const { return bytes.data(); }
  const std::uint8_t* chroma() const { return bytes.data() + chroma_offset(); }
};

// Bytes of an NV12 picture of this size in the layout above; computed in 64
// bits, so it never wraps for 32-bit sizes.
constexpr std::uint64_t nv12_length(std::uint32_t width, std::uint32_t height) {
  return std::uint64_t{width} * height + 2 * ((std::uint64_t{width} + 1) / 2) * ((std::uint64_t{height} + 1) / 2);
}

}  // namespace zembrik::media
