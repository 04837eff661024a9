#include "window/picture_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvix::viewer {
namespace {

std::int32_t round_saturated(double value) {
  const double rounded = std::round(value);
  if (std::isnan(rounded)) return 0;
  return static_cast<std::int32_t>(std::clamp(rounded, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                              static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

std::uint16_t scale_16(double position, double extent) {
  const double value = std::round(position / extent * 65535.0);
  if (std::isnan(value)) return 0;
  return static_cast<std::uint16_t>(std::clamp(value, 0.0, 65535.0));
}

}  // namespace

PictureRect fit_picture_rect(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t target_width,
                             std::uint32_t target_height) {
  if (source_width == 0 || source_height == 0 || target_width == 0 || target_height == 0) return {};
  const double scale = std::min(static_cast<double>(target_width) / source_width,
                                static_cast<double>(target_height) / source_height);
  const std::int64_t tw = target_width;
  const std::int64_t th = target_height;
  const std::int64_t width = std::min<std::int64_t>(tw, round_saturated(source_width * scale));
  const std::int64_t height = std::min<std::int64_t>(th, round_saturated(source_height * scale));
  return {static_cast<std::int32_t>((tw - width) / 2), static_cast<std::int32_t>((th - height) / 2),
          static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

std::pair<std::uint16_t, std::uint16_t> normalise_client_point(std::int32_t x, std::int32_t y, const PictureRect& rect) {
  if (!rect.has_size()) return {0, 0};
  return {scale_16(static_cast<double>(x) - rect.left, rect.width),
          scale_16(static_cast<double>(y) - rect.top, rect.height)};
}

}  // namespace corvix::viewer
