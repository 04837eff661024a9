#include "encode/test_pictures.h"

namespace quenlo::enc {

std::vector<std::uint8_t> synthetic_nv12_frame(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t luma = std::uint64_t{width} * height;
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(luma * 3 / 2), 128);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) picture[y * width + x] = static_cast<std::uint8_t>(x * 255 / width);
  }
  return picture;
}

std::vector<std::uint8_t> synthetic_argb_frame(std::uint32_t width, std::uint32_t height, std::uint32_t index) {
  std::vector<std::uint8_t> picture(std::size_t{width} * 4 * height);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      std::uint8_t* p = picture.data() + (y * width + x) * 4;
      p[0] = static_cast<std::uint8_t>((4 * std::size_t{index} + x) % 256);
      p[1] = static_cast<std::uint8_t>((2 * y) % 256);
      p[2] = 128;
      p[3] = 255;
    }
  }
  return picture;
}

}  // namespace quenlo::enc
