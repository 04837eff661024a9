#include "rdp/overlay_holes.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/log.h"
#include "rdp/log_target.h"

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

platform::Status apply_overlay_holes(platform::DesktopWindows& x, platform::WindowId window, Rect pane,
                                     const std::vector<Hole>& holes) {
  if (!x.exists(window)) return platform::Error{"embedded window is gone"};
  const auto geometry = x.geometry(window).value_or(Rect{});
  const WindowCut cut = window_cuts(pane, geometry, holes);
  if (!cut.cuts.empty()) {
    x.set_cuts(window, cut.w, cut.h, cut.cuts);
    const Rect origin = pane.w > 0 && pane.h > 0 ? pane : geometry;
    zembrik::log::debug(kLog, "[rdp] overlay holes: cut=" + std::to_string(cut.cuts.size()) + "/" +
                                  std::to_string(holes.size()) + " origin=(" + std::to_string(origin.x) + "," +
                                  std::to_string(origin.y) + ") size=" + std::to_string(cut.w) + "x" +
                                  std::to_string(cut.h));
  } else if (x.has_cuts(window)) {
    x.clear_cuts(window);
    zembrik::log::debug(kLog, "[rdp] overlay region cleared (no hole intersects the remote view)");
  }
  return {};
}

}  // namespace corvix::rdp
