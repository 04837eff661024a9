#include "convert/gpu_converter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

extern "C" {
#include <libswscale/swscale.h>
}

#include "convert/picture_size.h"

namespace quenlo::convert {

// Bilinear B8G8R8A8 scaling between the input and the output size.
class PictureScaler {
 public:
  PictureScaler(const GpuConverter::Sizes& sizes, SwsContext* context) : sizes_(sizes), context_(context) {}
  ~PictureScaler() { sws_freeContext(context_); }
  PictureScaler(const PictureScaler&) = delete;
  PictureScaler& operator=(const PictureScaler&) = delete;

  void scale(const std::uint8_t* source, std::uint8_t* target) const {
    scale_rows({{source, sizes_.input_width * 4u}, sizes_.input_width * 4u, sizes_.input_width, sizes_.input_height},
               0, sizes_.input_height, target);
  }

  // The rows from `first_row` up to `end_row` of the input picture; a picture
  // is scaled by handing in all its rows in order, top to bottom.
  void scale_rows(const BgraView& picture, std::uint32_t first_row, std::uint32_t end_row, std::uint8_t* target) const {
    const std::uint8_t* const sources[4] = {picture.pixels.data() + picture.stride * first_row, nullptr, nullptr,
                                            nullptr};
    const int source_strides[4] = {static_cast<int>(picture.stride), 0, 0, 0};
    std::uint8_t* const targets[4] = {target, nullptr, nullptr, nullptr};
    const int target_strides[4] = {static_cast<int>(sizes_.output_width * 4), 0, 0, 0};
    sws_scale(context_, sources, source_strides, static_cast<int>(first_row), static_cast<int>(end_row - first_row),
              targets, target_strides);
  }

 private:
  GpuConverter::Sizes sizes_;
  SwsContext* context_;
};

GpuConverter::GpuConverter(const Sizes& sizes, std::ostream& messages) : sizes_(sizes), messages_(messages) {}

GpuConverter::~GpuConverter() = default;

zembrik::Result<std::unique_ptr<GpuConverter>> GpuConverter::create(const Sizes& sizes, std::uint32_t frame_rate,
                                                                    std::size_t ring_depth, std::ostream& messages) {
  (void)frame_rate;  // the CPU conversion has no rate to plan for
  if (ring_depth == 0) return zembrik::Error{"ring 至少 1 份", zembrik::ErrorKind::invalid_data};
  if (ring_depth > 16) return zembrik::Error{"ring depth above 16", zembrik::ErrorKind::invalid_data};
  auto input_length = bgra_length(sizes.input_width, sizes.input_height);
  if (!input_length) return input_length.failure();
  auto output_length = nv12_length(sizes.output_width, sizes.output_height);
  if (!output_length) return output_length.failure();
  if (sizes.output_width % 2 != 0 || sizes.output_height % 2 != 0 || sizes.output_width == 0 ||
      sizes.output_height == 0 || sizes.input_width == 0 || sizes.input_height == 0) {
    return zembrik::Error{"converter sizes " + std::to_string(sizes.input_width) + "x" +
                              std::to_string(sizes.input_height) + " -> " + std::to_string(sizes.output_width) + "x" +
                              std::to_string(sizes.output_height) + " (the output must be even and not empty)",
                          zembrik::ErrorKind::invalid_data};
  }
  std::unique_ptr<GpuConverter> converter(new GpuConverter(sizes, messages));
  if (sizes.input_width != sizes.output_width || sizes.input_height != sizes.output_height) {
    SwsContext* context = sws_getContext(static_cast<int>(sizes.input_width), static_cast<int>(sizes.input_height),
                                         AV_PIX_FMT_BGRA, static_cast<int>(sizes.output_width),
                                         static_cast<int>(sizes.output_height), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                         nullptr, nullptr);
    if (context == nullptr) return zembrik::Error{"no scaler for these sizes", zembrik::ErrorKind::unavailable};
    converter->scaler_ = std::make_unique<PictureScaler>(sizes, context);
    converter->scaled_.resize(bgra_length(sizes.output_width, sizes.output_height).value());
    messages << "  [VideoProcessor] 缩放 " << sizes.input_width << 'x' << sizes.input_height << " → "
             << sizes.output_width << 'x' << sizes.output_height << '\n';
  }
  converter->bands_ = std::make_unique<RowBands>(conversion_helpers());
  converter->inputs_.assign(ring_depth, std::vector<std::uint8_t>(input_length.value()));
  converter->outputs_.assign(ring_depth, std::vector<std::uint8_t>(output_length.value()));
  if (ring_depth > 1) {
    messages << "  [VideoProcessor] ring 开 " << ring_depth << " 份（可安全跨帧持有 " << ring_depth - 1 << " 帧）\n";
  }
  return converter;
}

zembrik::Result<std::size_t> GpuConverter::convert_slot(const BgraView& source) {
  const std::size_t slot = static_cast<std::size_t>(frame_counter_ % inputs_.size());
  ++frame_counter_;
  // Only the rows under the cursor go through the slot's input, where the
  // cursor is drawn; the rest is scaled or converted straight from the
  // source, which saves copying the whole picture.
  const auto [top, bottom] = cursor_rows();
  if (auto loaded = load_rows(slot, source, top, bottom); !loaded) return loaded.failure();
  draw_cursor(slot);
  const BgraView drawn{inputs_[slot], std::size_t{sizes_.input_width} * 4, sizes_.input_width, sizes_.input_height};
  std::span<std::uint8_t> nv12 = outputs_[slot];
  const auto ranges = {std::tuple{&source, 0u, top}, std::tuple{&drawn, top, bottom},
                       std::tuple{&source, bottom, sizes_.input_height}};
  if (!scaler_) {
    // Bands of rows side by side, each from the source or, under the cursor, from the slot's input.
    const auto band = [&](std::uint32_t first, std::uint32_t end) -> zembrik::Status {
      for (const auto& [picture, from, to] : ranges) {
        const std::uint32_t a = std::max(from, first);
        const std::uint32_t b = std::min(to, end);
        if (a >= b) continue;
        if (auto converted = bgra_rows_to_nv12(*picture, nv12, a, b); !converted) return converted;
      }
      return {};
    };
    const std::size_t bands = std::min(bands_->helpers() + 1, std::size_t{sizes_.input_height / kRowsPerBand});
    if (auto converted = bands_->run(sizes_.input_height, bands, band); !converted) return converted.failure();
    return slot;
  }
  for (const auto& [picture, from, to] : ranges) {
    if (from != to) scaler_->scale_rows(*picture, from, to, scaled_.data());
  }
  const BgraView scaled{scaled_, std::size_t{sizes_.output_width} * 4, sizes_.output_width, sizes_.output_height};
  if (auto converted = bgra_to_nv12_into(scaled, nv12); !converted) return converted.failure();
  return slot;
}

std::pair<std::uint32_t, std::uint32_t> GpuConverter::cursor_rows() const {
  if (!cursor_rect || cursor.pixels.empty()) return {0, 0};
  const auto height = static_cast<std::int64_t>(sizes_.input_height);
  const std::int64_t top = std::clamp<std::int64_t>(cursor_rect->y0, 0, height) & ~std::int64_t{1};
  const std::int64_t end = std::clamp<std::int64_t>(cursor_rect->y1, 0, height);
  const std::int64_t bottom = std::min<std::int64_t>((end + 1) & ~std::int64_t{1}, height);
  if (bottom <= top) return {0, 0};
  return {static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(bottom)};
}

zembrik::Status GpuConverter::load_input(std::size_t slot, const BgraView& source) {
  return load_rows(slot, source, 0, source.height);
}

zembrik::Status GpuConverter::load_rows(std::size_t slot, const BgraView& source, std::uint32_t first_row,
                                        std::uint32_t end_row) {
  if (source.width != sizes_.input_width || source.height != sizes_.input_height) {
    return zembrik::Error{"source " + std::to_string(source.width) + "x" + std::to_string(source.height) +
                              " is not the converter's input size",
                          zembrik::ErrorKind::invalid_data};
  }
  const std::size_t row = std::size_t{source.width} * 4;
  if (source.stride < row || source.pixels.size() < source.stride * (source.height - 1) + row) {
    return zembrik::Error{"source picture is shorter than its size", zembrik::ErrorKind::invalid_data};
  }
  std::uint8_t* target = inputs_[slot].data();
  if (source.stride == row) {
    std::memcpy(target + row * first_row, source.pixels.data() + row * first_row, row * (end_row - first_row));
  } else {
    for (std::size_t y = first_row; y < end_row; ++y)
      std::memcpy(target + y * row, source.pixels.data() + y * source.stride, row);
  }
  return {};
}

void GpuConverter::draw_cursor(std::size_t slot) {
  const BgraCanvas canvas{inputs_[slot], std::size_t{sizes_.input_width} * 4, sizes_.input_width, sizes_.input_height};
  if (auto skipped = blend_cursor(canvas, cursor_rect, cursor); skipped && !cursor_skip_logged_) {
    messages_ << "  [cursor] 合成跳过：" << *skipped << "（之后不再重复；画面本身不受影响）\n";
    cursor_skip_logged_ = true;
  }
}

zembrik::Status GpuConverter::blit_with_cursor(std::size_t slot) {
  std::vector<std::uint8_t>& input_picture = inputs_[slot];
  draw_cursor(slot);
  BgraView converted{input_picture, std::size_t{sizes_.input_width} * 4, sizes_.input_width, sizes_.input_height};
  if (scaler_) {
    scaler_->scale(input_picture.data(), scaled_.data());
    converted = BgraView{scaled_, std::size_t{sizes_.output_width} * 4, sizes_.output_width, sizes_.output_height};
  }
  return bgra_to_nv12_into(converted, outputs_[slot]);
}

std::span<const std::uint8_t> GpuConverter::output(std::size_t slot) const { return outputs_[slot]; }

zembrik::Result<std::vector<std::uint8_t>> GpuConverter::read_back(std::size_t slot) const {
  if (slot >= outputs_.size()) return zembrik::Error{"slot beyond the ring", zembrik::ErrorKind::invalid_data};
  return outputs_[slot];
}

std::size_t GpuConverter::last_slot() const {
  return frame_counter_ == 0 ? 0 : static_cast<std::size_t>((frame_counter_ - 1) % outputs_.size());
}

zembrik::Result<std::vector<std::uint8_t>> GpuConverter::read_back_last() const { return read_back(last_slot()); }

std::optional<std::uint32_t> GpuConverter::read_back_region(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                                            std::uint32_t height) const {
  if (width == 0 || height == 0) return std::nullopt;
  const std::uint64_t w = std::min<std::uint32_t>(width, 64);
  const std::uint64_t h = std::min<std::uint32_t>(height, 64);
  const std::uint64_t left = x & ~1u;
  const std::uint64_t top = y & ~1u;
  if (left + w > sizes_.output_width || top + h > sizes_.output_height) return std::nullopt;
  const std::vector<std::uint8_t>& picture = outputs_[last_slot()];
  std::uint64_t sum = 0;
  for (std::uint64_t row = top; row < top + h; ++row) {
    for (std::uint64_t column = left; column < left + w; ++column) sum += picture[row * sizes_.output_width + column];
  }
  return static_cast<std::uint32_t>(sum / (w * h));
}

LumaStats GpuConverter::last_luma_stats() const {
  static constexpr double kPoints[5][2] = {{0.08, 0.10}, {0.52, 0.53}, {0.70, 0.39}, {0.31, 0.88}, {0.94, 0.98}};
  const std::vector<std::uint8_t>& picture = outputs_[last_slot()];
  const std::uint64_t width = sizes_.output_width;
  const std::uint64_t height = sizes_.output_height;
  LumaStats stats;
  stats.row_pitch = sizes_.output_width;
  std::uint64_t sum = 0;
  for (std::uint64_t i = 0; i < width * height; ++i) sum += picture[i];
  stats.mean = static_cast<std::uint32_t>(sum / (width * height));
  for (int k = 0; k < 5; ++k) {
    const auto column = std::min<std::uint64_t>(width - 1, static_cast<std::uint64_t>(static_cast<double>(width) * kPoints[k][0]));
    const auto row = std::min<std::uint64_t>(height - 1, static_cast<std::uint64_t>(static_cast<double>(height) * kPoints[k][1]));
    stats.samples[k] = picture[row * width + column];
  }
  return stats;
}

}  // namespace quenlo::convert
