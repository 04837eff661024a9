#include "convert/conversion_selftests.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "support/duration_text.h"

namespace quenlo::convert {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> gradient_picture(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      std::uint8_t* p = pixels.data() + (y * width + x) * 4;
      const auto red = static_cast<std::uint8_t>(x * 255 / width);
      p[0] = static_cast<std::uint8_t>(255 - red);
      p[1] = static_cast<std::uint8_t>(y * 255 / height);
      p[2] = red;
      p[3] = 255;
    }
  }
  return pixels;
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

std::optional<CursorSelftestResult> cursor_composite_selftest(GpuConverter& converter, const BgraView& source,
                                                              const CursorRect& rect) {
  if (converter.cursor.pixels.empty()) return std::nullopt;
  if (!converter.load_input(0, source)) return std::nullopt;
  converter.cursor_rect = rect;
  if (!converter.blit_with_cursor(0)) {
    converter.cursor_rect.reset();
    return std::nullopt;
  }
  auto with_cursor = converter.read_back(0);
  converter.cursor_rect.reset();
  if (!with_cursor || !converter.load_input(0, source) || !converter.blit_with_cursor(0)) return std::nullopt;
  auto without_cursor = converter.read_back(0);
  if (!without_cursor) return std::nullopt;
  (void)converter.blit_with_cursor(0);
  auto again = converter.read_back(0);
  if (!again) return std::nullopt;

  CursorSelftestResult result;
  const auto& plain = without_cursor.value();
  const auto& drawn = with_cursor.value();
  const std::size_t common = std::min(again.value().size(), plain.size());
  for (std::size_t i = 0; i < common; ++i) result.baseline += again.value()[i] != plain[i];

  const auto& sizes = converter.sizes();
  const std::int64_t out_w = sizes.output_width;
  const std::int64_t out_h = sizes.output_height;
  const std::int64_t in_w = std::max<std::int64_t>(sizes.input_width, 1);
  const std::int64_t in_h = std::max<std::int64_t>(sizes.input_height, 1);
  const std::int64_t left = std::max<std::int64_t>(rect.x0 * out_w / in_w, 0);
  const std::int64_t top = rect.y0 * out_h / in_h;
  const std::int64_t right = std::min(std::max<std::int64_t>(rect.x1 * out_w / in_w, 0), out_w);
  const std::int64_t bottom = std::min(std::max<std::int64_t>(rect.y1 * out_h / in_h, 0), out_h);

  const std::size_t luma_length = std::min<std::size_t>({static_cast<std::size_t>(out_w * out_h), drawn.size(), plain.size()});
  for (std::size_t i = 0; i < luma_length; ++i) {
    const auto column = static_cast<std::int64_t>(i % static_cast<std::size_t>(out_w));
    const auto row = static_cast<std::int64_t>(i / static_cast<std::size_t>(out_w));
    const bool inside = top <= row && row < bottom && left <= column && column < right;
    result.inside_total += inside;
    if (drawn[i] == plain[i]) continue;
    (inside ? result.inside_changed : result.outside_changed) += 1;
    result.min_x = std::min(result.min_x, static_cast<std::uint64_t>(column));
    result.min_y = std::min(result.min_y, static_cast<std::uint64_t>(row));
    result.max_x = std::max(result.max_x, static_cast<std::uint64_t>(column));
    result.max_y = std::max(result.max_y, static_cast<std::uint64_t>(row));
    const auto difference = static_cast<std::uint8_t>(std::abs(int{drawn[i]} - int{plain[i]}));
    result.max_difference = std::max(result.max_difference, difference);
    result.big_changes += difference > 8;
  }
  const std::size_t common_picture = std::min(drawn.size(), plain.size());
  for (std::size_t i = static_cast<std::size_t>(out_w * out_h); i < common_picture; ++i) {
    result.chroma_changed += drawn[i] != plain[i];
  }
  return result;
}

zembrik::Status gpu_vs_cpu_conversion_test(std::uint32_t width, std::uint32_t height, std::ostream& out) {
  out << "\n=== P0-4 色彩转换：GPU vs CPU（" << width << 'x' << height << "）===\n";
  auto made = GpuConverter::create({width, height, width, height}, 30, 1, out);
  if (!made) {
    out << "  GPU 转换不可用：" << made.error() << '\n';
    return {};
  }
  GpuConverter& converter = *made.value();
  const std::vector<std::uint8_t> pixels = gradient_picture(width, height);
  const BgraView picture{pixels, std::size_t{width} * 4, width, height};
  (void)converter.convert_slot(picture);

  const auto gpu_start = Clock::now();
  std::vector<std::uint8_t> gpu_result;
  for (int i = 0; i < 60; ++i) {
    auto slot = converter.convert_slot(picture);
    if (!slot) return slot.failure();
    auto bytes = converter.read_back(slot.value());
    if (!bytes) return bytes.failure();
    gpu_result = std::move(bytes).value();
  }
  const auto gpu_per_frame = (Clock::now() - gpu_start) / 60;

  const auto cpu_start = Clock::now();
  auto cpu_result = bgra_to_nv12(picture, ConversionKernel::scalar);
  const auto cpu_time = Clock::now() - cpu_start;
  if (!cpu_result) return cpu_result.failure();

  using std::chrono::duration_cast;
  using std::chrono::nanoseconds;
  out << "  GPU（含回读）" << support::duration_text(duration_cast<nanoseconds>(gpu_per_frame)) << "/帧\n";
  out << "  CPU          " << support::duration_text(duration_cast<nanoseconds>(cpu_time)) << "/帧\n";
  const double gpu_seconds = std::chrono::duration<double>(gpu_per_frame).count();
  const double cpu_seconds = std::chrono::duration<double>(cpu_time).count();
  out << "  → GPU 比 CPU 快 " << fixed(gpu_seconds > 0 ? cpu_seconds / gpu_seconds : 0.0, 1) << " 倍\n";

  const std::vector<std::uint8_t>& cpu = cpu_result.value();
  if (cpu.size() != gpu_result.size()) {
    out << "  !! 两份 NV12 长度不同：CPU " << cpu.size() << " vs GPU " << gpu_result.size() << '\n';
    return {};
  }
  const std::size_t luma = std::size_t{width} * height;
  std::uint64_t luma_sum = 0;
  std::uint64_t u_sum = 0;
  std::uint64_t v_sum = 0;
  for (std::size_t i = 0; i < luma; ++i) luma_sum += static_cast<std::uint64_t>(std::abs(int{cpu[i]} - int{gpu_result[i]}));
  const std::size_t chroma_end = luma + std::size_t{height / 2} * width;
  for (std::size_t i = luma; i < chroma_end; i += 2) {
    u_sum += static_cast<std::uint64_t>(std::abs(int{cpu[i]} - int{gpu_result[i]}));
    v_sum += static_cast<std::uint64_t>(std::abs(int{cpu[i + 1]} - int{gpu_result[i + 1]}));
  }
  const double luma_count = luma == 0 ? 1.0 : static_cast<double>(luma);
  const std::size_t u_bytes = (chroma_end - luma) / 2;
  const double u_count = u_bytes == 0 ? 1.0 : static_cast<double>(u_bytes);
  out << "  与 CPU 版逐像素差：Y 平均 " << fixed(static_cast<double>(luma_sum) / luma_count, 2) << "  U "
      << fixed(static_cast<double>(u_sum) / u_count, 2) << "  V " << fixed(static_cast<double>(v_sum) / u_count, 2)
      << "（/255）\n";
  return {};
}

}  // namespace quenlo::convert
