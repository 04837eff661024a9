// A 4:2:0 picture with 8-bit samples in system memory: the luma plane and
// either one chroma plane with U and V interleaved, one pair per 2 × 2 block
// (NV12), or a U plane and a V plane (planar), each plane with its own
// stride. The planes belong to `storage` (a decoder's frame, or bytes of the
// picture's own), which every copy of the picture shares and keeps alive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zembrik::media {

enum class ChromaLayout { interleaved, planar };

struct YuvPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The time stamp that came with the access unit it was decoded from; -1
  // when unknown.
  std::int64_t pts = -1;
  ChromaLayout layout = ChromaLayout::interleaved;
  // Luma, then chroma (interleaved) or U and V (planar; the third unused
  // otherwise); ⌈height / 2⌉ chroma rows.
  std::array<const std::uint8_t*, 3> planes{};
  std::array<std::size_t, 3> strides{};
  std::shared_ptr<const void> storage;

  // Every plane the layout needs is there, its rows wide enough for the width.
  bool complete() const;
  // The pixels as packed NV12 (the layout of `nv12_length`); empty when the
  // picture is not complete.
  std::vector<std::uint8_t> to_nv12() const;
  // A picture over packed NV12 bytes of its own; not complete when there are
  // fewer than `nv12_length` of them.
  static YuvPicture from_nv12(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bytes);
};

// Bytes of a packed NV12 picture of this size: luma rows of `width` bytes,
// then ⌈height / 2⌉ chroma rows of 2 × ⌈width / 2⌉ bytes. Computed in 64
// bits, so it never wraps for 32-bit sizes.
constexpr std::uint64_t nv12_length(std::uint32_t width, std::uint32_t height) {
  return std::uint64_t{width} * height + 2 * ((std::uint64_t{width} + 1) / 2) * ((std::uint64_t{height} + 1) / 2);
}

}  // namespace zembrik::media
