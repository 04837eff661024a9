// Test pictures of the presentation tests: four vertical bars of known colours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "media/yuv_picture.h"

namespace corvix::viewer {

struct Yuv {
  std::uint8_t y, u, v;
};

// Four vertical bars, BT.601 limited range: white, red, green, blue. Planar
// rows are padded, as a decoder's are.
inline zembrik::media::YuvPicture bars(std::uint32_t width, std::uint32_t height,
                                       zembrik::media::ChromaLayout layout = zembrik::media::ChromaLayout::interleaved) {
  using zembrik::media::ChromaLayout;
  using zembrik::media::YuvPicture;
  static constexpr std::array<Yuv, 4> kBars = {{{235, 128, 128}, {81, 90, 240}, {145, 54, 34}, {41, 240, 110}}};
  const Yuv* colour = kBars.data();
  const auto bar = [&](std::uint32_t x) { return colour[x * 4 / width]; };
  if (layout == ChromaLayout::interleaved) {
    std::vector<std::uint8_t> bytes(zembrik::media::nv12_length(width, height));
    std::uint8_t* uv = bytes.data() + std::size_t{width} * height;
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        bytes[std::size_t{y} * width + x] = bar(x).y;
        if (y % 2 == 0 && x % 2 == 0) {
          uv[std::size_t{y / 2} * width + x] = bar(x).u;
          uv[std::size_t{y / 2} * width + x + 1] = bar(x).v;
        }
      }
    return YuvPicture::from_nv12(width, height, std::move(bytes));
  }
  const std::size_t strides[3] = {width + 32u, width / 2 + 16u, width / 2 + 16u};
  auto planes = std::make_shared<std::array<std::vector<std::uint8_t>, 3>>();
  for (int p = 0; p < 3; ++p) {
    const std::uint32_t rows = p == 0 ? height : height / 2;
    (*planes)[p].assign(strides[p] * rows, 0);
    for (std::uint32_t y = 0; y < rows; ++y)
      for (std::uint32_t x = 0; x < (p == 0 ? width : width / 2); ++x) {
        const Yuv c = bar(p == 0 ? x : 2 * x);
        (*planes)[p][y * strides[p] + x] = p == 0 ? c.y : p == 1 ? c.u : c.v;
      }
  }
  YuvPicture picture;
  picture.width = width;
  picture.height = height;
  picture.layout = ChromaLayout::planar;
  for (int p = 0; p < 3; ++p) {
    picture.planes[p] = (*planes)[p].data();
    picture.strides[p] = strides[p];
  }
  picture.storage = std::move(planes);
  return picture;
}

}  // namespace corvix::viewer
