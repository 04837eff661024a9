#include "media/yuv_picture.h"

#include <cstring>

namespace zembrik::media {
namespace {

std::size_t chroma_width(std::uint32_t width) { return (std::size_t{width} + 1) / 2; }
std::size_t chroma_rows(std::uint32_t height) { return (std::size_t{height} + 1) / 2; }

}  // namespace

bool YuvPicture::complete() const {
  if (width == 0 || height == 0 || !planes[0] || !planes[1] || strides[0] < width) return false;
  if (layout == ChromaLayout::interleaved) return strides[1] >= 2 * chroma_width(width);
  return planes[2] && strides[1] >= chroma_width(width) && strides[2] >= chroma_width(width);
}

std::vector<std::uint8_t> YuvPicture::to_nv12() const {
  if (!complete()) return {};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(nv12_length(width, height)));
  std::uint8_t* to = out.data();
  for (std::uint32_t row = 0; row < height; ++row, to += width) std::memcpy(to, planes[0] + row * strides[0], width);
  const std::size_t pairs = chroma_width(width);
  for (std::size_t row = 0; row < chroma_rows(height); ++row, to += 2 * pairs) {
    if (layout == ChromaLayout::interleaved) {
      std::memcpy(to, planes[1] + row * strides[1], 2 * pairs);
      continue;
    }
    const std::uint8_t* u = planes[1] + row * strides[1];
    const std::uint8_t* v = planes[2] + row * strides[2];
    for (std::size_t x = 0; x < pairs; ++x) {
      to[2 * x] = u[x];
      to[2 * x + 1] = v[x];
    }
  }
  return out;
}

YuvPicture YuvPicture::from_nv12(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bytes) {
  YuvPicture picture;
  picture.width = width;
  picture.height = height;
  auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  if (owned->size() >= nv12_length(width, height)) {
    picture.planes = {owned->data(), owned->data() + std::size_t{width} * height, nullptr};
    picture.strides = {width, 2 * chroma_width(width), 0};
  }
  picture.storage = std::move(owned);
  return picture;
}

}  // namespace zembrik::media
