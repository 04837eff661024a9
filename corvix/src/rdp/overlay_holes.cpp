#include "rdp/overlay_holes.h"

#include <algorithm>
#include <limits>

namespace corvix::rdp {

namespace {

std::int32_t saturated_sum(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = std::int64_t{a} + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::int32_t offset(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{a} - b, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

WindowCut window_cuts(Rect pane, Rect window, const std::vector<Hole>& holes) {
  WindowCut out;
  std::int32_t ox, oy;
  out.w = std::max(window.w, 0);
  out.h = std::max(window.h, 0);
  if (pane.w > 0 && pane.h > 0) {
    ox = pane.x;
    oy = pane.y;
    out.w = std::max(out.w, pane.w);
    out.h = std::max(out.h, pane.h);
  } else {
    ox = window.x;
    oy = window.y;
    out.w = std::max(out.w, 1);
    out.h = std::max(out.h, 1);
  }
  for (const auto& [hx, hy, hw, hh] : holes) {
    if (hw <= 0 || hh <= 0) continue;
    const std::int32_t left = std::max(offset(hx, ox), 0);
    const std::int32_t top = std::max(offset(hy, oy), 0);
    const std::int32_t right = std::min(std::max(offset(saturated_sum(hx, hw), ox), 0), out.w);
    const std::int32_t bottom = std::min(std::max(offset(saturated_sum(hy, hh), oy), 0), out.h);
    if (top >= bottom || left >= right) continue;
    out.cuts.push_back({left, top, right - left, bottom - top});
  }
  return out;
}

}  // namespace corvix::rdp
