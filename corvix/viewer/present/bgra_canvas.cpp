#include "present/bgra_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace corvix::viewer {

CanvasRegion CanvasRegion::united(const CanvasRegion& other) const {
  if (other.empty()) return *this;
  if (empty()) return other;
  return {std::min(x0, other.x0), std::min(y0, other.y0), std::max(x1, other.x1), std::max(y1, other.y1)};
}

BgraCanvas::BgraCanvas() = default;

BgraCanvas::~BgraCanvas() { sws_freeContext(scaler_); }

void BgraCanvas::attach(std::uint8_t* pixels, Size size) {
  pixels_ = pixels;
  size_ = size;
  under_arrow_ = {};
  saved_.clear();
  changed_ = {};
}

void BgraCanvas::fill_black(const CanvasRegion& region) {
  if (region.empty()) return;
  const std::size_t stride = std::size_t{size_.first} * 4;
  const std::size_t row_bytes = static_cast<std::size_t>(region.x1 - region.x0) * 4;
  for (std::int32_t y = region.y0; y < region.y1; ++y)
    std::memset(pixels_ + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(region.x0) * 4, 0, row_bytes);
  mark(region);
}

std::string BgraCanvas::draw_picture(const zembrik::media::Nv12Picture& picture, const PictureRect& rect) {
  if (!pixels_ || size_.first == 0 || size_.second == 0) return "画布尺寸为 0";
  if (picture.width == 0 || picture.height == 0 ||
      picture.bytes.size() < zembrik::media::nv12_length(picture.width, picture.height))
    return "帧数据不完整（" + std::to_string(picture.width) + "×" + std::to_string(picture.height) + "）";
  const auto w = static_cast<std::int32_t>(size_.first);
  const auto h = static_cast<std::int32_t>(size_.second);
  // The picture's place, clipped to the canvas.
  const CanvasRegion place{std::clamp(rect.left, 0, w), std::clamp(rect.top, 0, h),
                           std::clamp(rect.left + std::max(rect.width, 0), 0, w),
                           std::clamp(rect.top + std::max(rect.height, 0), 0, h)};
  // The arrow goes with the old picture.
  under_arrow_ = {};
  if (place.empty()) {
    fill_black({0, 0, w, h});
    return {};
  }
  fill_black({0, 0, w, place.y0});
  fill_black({0, place.y1, w, h});
  fill_black({0, place.y0, place.x0, place.y1});
  fill_black({place.x1, place.y0, w, place.y1});
  const int out_w = place.x1 - place.x0;
  const int out_h = place.y1 - place.y0;
  scaler_ = sws_getCachedContext(scaler_, static_cast<int>(picture.width), static_cast<int>(picture.height),
                                 AV_PIX_FMT_NV12, out_w, out_h, AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr,
                                 nullptr);
  if (!scaler_) return "sws_getCachedContext(NV12 → BGRA) 失败";
  const int stride = w * 4;
  const std::uint8_t* const source[4] = {picture.luma(), picture.chroma(), nullptr, nullptr};
  const int source_strides[4] = {static_cast<int>(picture.width), static_cast<int>(picture.chroma_stride()), 0, 0};
  std::uint8_t* const target[4] = {
      pixels_ + static_cast<std::size_t>(place.y0) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(place.x0) * 4,
      nullptr, nullptr, nullptr};
  const int target_strides[4] = {stride, 0, 0, 0};
  if (sws_scale(scaler_, source, source_strides, 0, static_cast<int>(picture.height), target, target_strides) != out_h)
    return "sws_scale(NV12 → BGRA) 失败";
  mark(place);
  return {};
}

void BgraCanvas::draw_text_picture(const TextPicture& picture) {
  if (!pixels_) return;
  under_arrow_ = {};
  const auto w = static_cast<std::int32_t>(size_.first);
  const auto h = static_cast<std::int32_t>(size_.second);
  fill_black({0, 0, w, h});
  const std::uint32_t rows = std::min(picture.height, size_.second);
  const std::size_t row_bytes = std::size_t{std::min(picture.width, size_.first)} * 4;
  if (picture.stride < row_bytes || picture.pixels.size() < std::size_t{picture.stride} * rows) return;
  for (std::uint32_t y = 0; y < rows; ++y)
    std::memcpy(pixels_ + std::size_t{y} * size_.first * 4, picture.pixels.data() + std::size_t{y} * picture.stride,
                row_bytes);
}

void BgraCanvas::draw_arrow(const std::vector<std::uint8_t>& premultiplied, Size texture, double x, double y,
                            double width, double height) {
  erase_arrow();
  if (!pixels_ || texture.first == 0 || texture.second == 0 ||
      premultiplied.size() < std::size_t{texture.first} * texture.second * 4)
    return;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) || width <= 0 ||
      height <= 0)
    return;
  const double w = size_.first;
  const double h = size_.second;
  const CanvasRegion region{static_cast<std::int32_t>(std::clamp(std::floor(x), 0.0, w)),
                            static_cast<std::int32_t>(std::clamp(std::floor(y), 0.0, h)),
                            static_cast<std::int32_t>(std::clamp(std::ceil(x + width), 0.0, w)),
                            static_cast<std::int32_t>(std::clamp(std::ceil(y + height), 0.0, h))};
  if (region.empty()) return;
  const std::size_t stride = std::size_t{size_.first} * 4;
  const std::size_t row_bytes = static_cast<std::size_t>(region.x1 - region.x0) * 4;
  saved_.resize(row_bytes * static_cast<std::size_t>(region.y1 - region.y0));
  for (std::int32_t row = region.y0; row < region.y1; ++row)
    std::memcpy(saved_.data() + static_cast<std::size_t>(row - region.y0) * row_bytes,
                pixels_ + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(region.x0) * 4, row_bytes);
  under_arrow_ = region;
  // Point sampling at each pixel's centre, as the GPU path's sampler does.
  for (std::int32_t py = region.y0; py < region.y1; ++py) {
    const double v = (py + 0.5 - y) / height;
    if (v < 0 || v >= 1) continue;
    const auto ty = std::min(static_cast<std::uint32_t>(v * texture.second), texture.second - 1);
    std::uint8_t* out = pixels_ + static_cast<std::size_t>(py) * stride;
    for (std::int32_t px = region.x0; px < region.x1; ++px) {
      const double u = (px + 0.5 - x) / width;
      if (u < 0 || u >= 1) continue;
      const auto tx = std::min(static_cast<std::uint32_t>(u * texture.first), texture.first - 1);
      const std::uint8_t* in = premultiplied.data() + (std::size_t{ty} * texture.first + tx) * 4;
      const unsigned keep = 255u - in[3];
      std::uint8_t* pixel = out + static_cast<std::size_t>(px) * 4;
      for (int c = 0; c < 3; ++c)
        pixel[c] = static_cast<std::uint8_t>(std::min(255u, in[c] + (pixel[c] * keep + 127u) / 255u));
    }
  }
  mark(region);
}

void BgraCanvas::erase_arrow() {
  if (under_arrow_.empty() || !pixels_) return;
  const std::size_t stride = std::size_t{size_.first} * 4;
  const std::size_t row_bytes = static_cast<std::size_t>(under_arrow_.x1 - under_arrow_.x0) * 4;
  for (std::int32_t row = under_arrow_.y0; row < under_arrow_.y1; ++row)
    std::memcpy(pixels_ + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(under_arrow_.x0) * 4,
                saved_.data() + static_cast<std::size_t>(row - under_arrow_.y0) * row_bytes, row_bytes);
  mark(under_arrow_);
  under_arrow_ = {};
}

CanvasRegion BgraCanvas::take_changed() { return std::exchange(changed_, CanvasRegion{}); }

}  // namespace corvix::viewer
