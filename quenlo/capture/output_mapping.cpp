#include "capture/output_mapping.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace quenlo::cap {

namespace {

constexpr const char* kSourceWholeDesktop = "兜底：画面尺寸与虚拟桌面一致，按整个虚拟桌面处理";
constexpr const char* kSourcePrimaryCorner = "兜底：没拿到被抓输出的位置，按主屏左上角处理";
constexpr const char* kSourceMonitor = "按被抓那块输出对应的显示器定位（rcMonitor）";
constexpr const char* kSourceCaptured = "按被抓那块输出的 DesktopCoordinates 定位（DDA 自己的答案）";

constexpr const char* kDpiAware = "坐标空间已统一为物理像素（per-monitor DPI 感知）";
constexpr const char* kDpiUndeclared = "DPI 感知：未声明（老路径，坐标可能不是物理像素）";

// Written once on the entry thread before other threads start.
std::atomic<bool> dpi_aware{false};

std::mutex dpi_state_mutex;
std::optional<std::string> dpi_state;

std::mutex note_mutex;
std::optional<std::string> mapping_note;

std::mutex mapping_mutex;
std::optional<OutputMapping> current_mapping;

std::int32_t at_least_one(std::int32_t v) { return std::max(v, 1); }

std::string size_text(std::int32_t w, std::int32_t h) { return std::to_string(w) + "x" + std::to_string(h); }
std::string point_text(std::int32_t x, std::int32_t y) {
  return "(" + std::to_string(x) + "," + std::to_string(y) + ")";
}

}  // namespace

void enable_per_monitor_dpi() {
  dpi_aware.store(true);
  std::lock_guard lock(dpi_state_mutex);
  dpi_state = kDpiAware;
}

CoordinateSpace coordinate_space() {
  return dpi_aware.load() ? CoordinateSpace::physical_pixels : CoordinateSpace::undeclared;
}

OutputMapping compute_output_mapping(const DesktopRect& desktop, const std::optional<DesktopRect>& monitor,
                                     const std::optional<DesktopRect>& captured, std::int32_t picture_width,
                                     std::int32_t picture_height) {
  const std::int32_t vx = desktop.left;
  const std::int32_t vy = desktop.top;
  const std::int32_t vw = desktop.right - desktop.left;
  const std::int32_t vh = desktop.bottom - desktop.top;

  DesktopRect rect{0, 0, picture_width, picture_height};
  const char* source = kSourcePrimaryCorner;
  if (picture_width == vw && picture_height == vh) {
    rect = {vx, vy, vx + picture_width, vy + picture_height};
    source = kSourceWholeDesktop;
  }
  if (monitor && !monitor->empty()) {
    rect = *monitor;
    source = kSourceMonitor;
  }
  if (captured && !captured->empty()) {
    rect = *captured;
    source = kSourceCaptured;
  }

  const OutputMapping mapping{source, rect.left, rect.top, rect.right,    rect.bottom,   vx,
                              vy,     vw,        vh,       picture_width, picture_height};
  const std::int32_t rw = rect.right - rect.left;
  const std::int32_t rh = rect.bottom - rect.top;
  if (rw > 0 && rh > 0 && picture_width > 0 && picture_height > 0) {
    const double p = static_cast<double>(picture_width) / picture_height;
    const double r = static_cast<double>(rw) / rh;
    if (std::abs(r - p) / std::max(p, 0.0001) > 0.02) {
      std::lock_guard lock(note_mutex);
      mapping_note = "画面 " + size_text(picture_width, picture_height) + " 与桌面矩形 " + size_text(rw, rh) +
                     " 的比例不一致（可能被抓的显示器是旋转的）";
    }
  }
  return mapping;
}

std::string describe_output_mapping(const OutputMapping& m) {
  std::string dpi;
  {
    std::lock_guard lock(dpi_state_mutex);
    dpi = dpi_state.value_or(kDpiUndeclared);
  }
  std::string note;
  {
    std::lock_guard lock(note_mutex);
    if (mapping_note) note = "；注意：" + *mapping_note;
  }
  return std::string("坐标映射（") + m.source + "）：" + dpi + note + "；画面 " +
         size_text(m.picture_width, m.picture_height) + " 像素 ←→ 桌面 " + point_text(m.left, m.top) + "-" +
         point_text(m.right, m.bottom) + " 共 " + size_text(m.right - m.left, m.bottom - m.top) + "；虚拟桌面原点 " +
         point_text(m.virtual_left, m.virtual_top) + " 尺寸 " + size_text(m.virtual_width, m.virtual_height);
}

void install_output_mapping(const OutputMapping& mapping) {
  std::lock_guard lock(mapping_mutex);
  current_mapping = mapping;
}

std::optional<OutputMapping> current_output_mapping() {
  std::lock_guard lock(mapping_mutex);
  return current_mapping;
}

FrameLocation desktop_to_frame(std::int32_t x, std::int32_t y) {
  std::lock_guard lock(mapping_mutex);
  if (!current_mapping) return NoMapping{};
  const OutputMapping& m = *current_mapping;
  if (x < m.left || x >= m.right || y < m.top || y >= m.bottom) return OutsideOutput{};
  const std::int64_t px = std::int64_t{x - m.left} * at_least_one(m.picture_width) / at_least_one(m.right - m.left);
  const std::int64_t py = std::int64_t{y - m.top} * at_least_one(m.picture_height) / at_least_one(m.bottom - m.top);
  return FramePoint{static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)};
}

std::optional<MappedPoint> normalized_to_desktop(std::uint16_t a, std::uint16_t b) {
  std::lock_guard lock(mapping_mutex);
  if (!current_mapping) return std::nullopt;
  const OutputMapping& m = *current_mapping;
  // Spread 0..65535 over the output's first to last pixel, so that the far
  // edge lands on the output and never one past it.
  const std::uint64_t last_column = static_cast<std::uint64_t>(std::max(m.right - m.left - 1, 0));
  const std::uint64_t last_row = static_cast<std::uint64_t>(std::max(m.bottom - m.top - 1, 0));
  MappedPoint point;
  point.desktop_x = static_cast<std::int32_t>(m.left + static_cast<std::int64_t>(a * last_column / 65535));
  point.desktop_y = static_cast<std::int32_t>(m.top + static_cast<std::int64_t>(b * last_row / 65535));
  const auto absolute = [](std::int32_t at, std::int32_t origin, std::int32_t size) {
    const std::int64_t v = (std::int64_t{at} - origin) * 65535 / at_least_one(size);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, 65535));
  };
  point.absolute_x = absolute(point.desktop_x, m.virtual_left, m.virtual_width);
  point.absolute_y = absolute(point.desktop_y, m.virtual_top, m.virtual_height);
  return point;
}

}  // namespace quenlo::cap
