#include "present/bgra_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace corvix::viewer {

CanvasRegion CanvasRegion::united(const CanvasRegion& other) const {
  if (other.empty()) return *this;
  if (empty()) return other;
  return {std::min(x0, other.x0), std::min(y0, other.y0), std::max(x1, other.x1), std::max(y1, other.y1)};
}

namespace {

// The frames only lend their planes to libswscale: their buffers free nothing.
void keep_pixels(void*, std::uint8_t*) {}

AVBufferRef* lent(const std::uint8_t* pixels, std::size_t bytes) {
  return av_buffer_create(const_cast<std::uint8_t*>(pixels), bytes, keep_pixels, nullptr, 0);
}

// One libswscale context, its slices on `threads` threads; none when it cannot be made.
SwsContext* make_context(int source_width, int source_height, AVPixelFormat source_format, int target_width,
                         int target_height, AVPixelFormat target_format, unsigned threads) {
  SwsContext* context = sws_alloc_context();
  if (!context) return nullptr;
  av_opt_set_int(context, "srcw", source_width, 0);
  av_opt_set_int(context, "srch", source_height, 0);
  av_opt_set_int(context, "src_format", source_format, 0);
  av_opt_set_int(context, "dstw", target_width, 0);
  av_opt_set_int(context, "dsth", target_height, 0);
  av_opt_set_int(context, "dst_format", target_format, 0);
  av_opt_set_int(context, "sws_flags", SWS_BILINEAR, 0);
  av_opt_set_int(context, "threads", threads, 0);
  if (sws_init_context(context, nullptr, nullptr) < 0) sws_freeContext(std::exchange(context, nullptr));
  return context;
}

constexpr int kRowAlign = 64;
int aligned(int bytes) { return (bytes + kRowAlign - 1) / kRowAlign * kRowAlign; }

}  // namespace

BgraCanvas::BgraCanvas(unsigned threads)
    : threads_(std::max(threads, 1u)), source_(av_frame_alloc()), middle_(av_frame_alloc()), target_(av_frame_alloc()) {}

BgraCanvas::~BgraCanvas() {
  sws_freeContext(scaler_);
  sws_freeContext(converter_);
  av_frame_free(&source_);
  av_frame_free(&middle_);
  av_frame_free(&target_);
}

bool BgraCanvas::ready_scaler(bool planar, std::uint32_t source_width, std::uint32_t source_height, int target_width,
                              int target_height) {
  const std::uint32_t sizes[4] = {source_width, source_height, static_cast<std::uint32_t>(target_width),
                                  static_cast<std::uint32_t>(target_height)};
  if (converter_ && (direct_ || scaler_) && planar == scaler_planar_ && std::equal(sizes, sizes + 4, scaler_sizes_))
    return true;
  sws_freeContext(std::exchange(scaler_, nullptr));
  sws_freeContext(std::exchange(converter_, nullptr));
  std::fill(scaler_sizes_, scaler_sizes_ + 4, 0);
  direct_ = planar && sizes[0] == sizes[2] && sizes[1] == sizes[3];
  converter_ = make_context(target_width, target_height, AV_PIX_FMT_YUV420P, target_width, target_height,
                            AV_PIX_FMT_BGRA, threads_);
  if (!converter_) return false;
  if (!direct_) {
    scaler_ = make_context(static_cast<int>(source_width), static_cast<int>(source_height),
                           planar ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12, target_width, target_height,
                           AV_PIX_FMT_YUV420P, threads_);
    if (!scaler_) return false;
    const int luma_stride = aligned(target_width);
    const int chroma_stride = aligned((target_width + 1) / 2);
    const auto luma_bytes = static_cast<std::size_t>(luma_stride) * static_cast<std::size_t>(target_height);
    const auto chroma_bytes =
        static_cast<std::size_t>(chroma_stride) * static_cast<std::size_t>((target_height + 1) / 2);
    middle_bytes_.assign(luma_bytes + 2 * chroma_bytes + 2 * kRowAlign, 0);
    const auto base = reinterpret_cast<std::uintptr_t>(middle_bytes_.data());
    middle_base_ = middle_bytes_.data() + (kRowAlign - base % kRowAlign) % kRowAlign;
    middle_planes_[0] = 0;
    middle_planes_[1] = luma_bytes;
    middle_planes_[2] = luma_bytes + chroma_bytes;
    middle_strides_[0] = luma_stride;
    middle_strides_[1] = middle_strides_[2] = chroma_stride;
  }
  scaler_planar_ = planar;
  std::copy(sizes, sizes + 4, scaler_sizes_);
  return true;
}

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

std::string BgraCanvas::draw_picture(const zembrik::media::YuvPicture& picture, const PictureRect& rect) {
  if (!pixels_ || size_.first == 0 || size_.second == 0) return "画布尺寸为 0";
  if (!picture.complete())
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
  const bool planar = picture.layout == zembrik::media::ChromaLayout::planar;
  if (!source_ || !middle_ || !target_ || !ready_scaler(planar, picture.width, picture.height, out_w, out_h))
    return std::string("libswscale 建不出 ") + (planar ? "YUV420P" : "NV12") + " → BGRA 的转换";
  // Scaled first as planar YUV, then turned into BGRA at its own size:
  // libswscale's fastest pair of steps for this, and a true bilinear filter.
  const int stride = w * 4;
  const auto fill_source = [&] {
    source_->format = planar ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12;
    source_->width = static_cast<int>(picture.width);
    source_->height = static_cast<int>(picture.height);
    for (int plane = 0; plane < (planar ? 3 : 2); ++plane) {
      source_->data[plane] = const_cast<std::uint8_t*>(picture.planes[plane]);
      source_->linesize[plane] = static_cast<int>(picture.strides[plane]);
    }
    source_->buf[0] = lent(picture.planes[0], picture.strides[0] * picture.height);
    return source_->buf[0] != nullptr;
  };
  const auto fill_middle = [&] {
    middle_->format = AV_PIX_FMT_YUV420P;
    middle_->width = out_w;
    middle_->height = out_h;
    for (int plane = 0; plane < 3; ++plane) {
      middle_->data[plane] = middle_base_ + middle_planes_[plane];
      middle_->linesize[plane] = middle_strides_[plane];
    }
    middle_->buf[0] = lent(middle_bytes_.data(), middle_bytes_.size());
    return middle_->buf[0] != nullptr;
  };
  std::uint8_t* corner =
      pixels_ + static_cast<std::size_t>(place.y0) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(place.x0) * 4;
  AVFrame* yuv = source_;
  if (!direct_) {
    const bool scaled = fill_source() && fill_middle() && sws_scale_frame(scaler_, middle_, source_) >= 0;
    av_frame_unref(source_);
    av_frame_unref(middle_);
    if (!scaled) return std::string("sws_scale_frame(") + (planar ? "YUV420P" : "NV12") + " → YUV420P) 失败";
    yuv = middle_;
  }
  const bool filled = yuv == source_ ? fill_source() : fill_middle();
  target_->format = AV_PIX_FMT_BGRA;
  target_->width = out_w;
  target_->height = out_h;
  target_->data[0] = corner;
  target_->linesize[0] = stride;
  target_->buf[0] = lent(corner, static_cast<std::size_t>(stride) * static_cast<std::size_t>(out_h - 1) +
                                     static_cast<std::size_t>(out_w) * 4);
  const bool converted = filled && target_->buf[0] && sws_scale_frame(converter_, target_, yuv) >= 0;
  av_frame_unref(yuv);
  av_frame_unref(target_);
  if (!converted) return "sws_scale_frame(YUV420P → BGRA) 失败";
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

void BgraCanvas::replaced() {
  under_arrow_ = {};
  mark({0, 0, static_cast<std::int32_t>(size_.first), static_cast<std::int32_t>(size_.second)});
}

CanvasRegion BgraCanvas::take_changed() { return std::exchange(changed_, CanvasRegion{}); }

}  // namespace corvix::viewer
