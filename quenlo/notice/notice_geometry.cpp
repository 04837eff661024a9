#include "notice/notice_geometry.h"

#include <algorithm>

namespace quenlo::notice {

NoticePlace notice_place(std::int32_t screen_width, bool collapsed) {
  // Both forms keep the same right edge, 18 pixels from the screen's.
  if (collapsed)
    return {std::max(screen_width - 18 - static_cast<std::int32_t>(kFoldedWidth), 0), kTopGap, kFoldedWidth,
            kFoldedHeight};
  return {std::max(screen_width - 448, 0), kTopGap, kFullWidth, kFullHeight};
}

NoticeHit notice_hit(std::int32_t x, std::int32_t y, bool collapsed) {
  if (collapsed) return kFoldedStopRect.holds(x, y) ? NoticeHit::stop : NoticeHit::expand;
  if (kCollapseRect.holds(x, y)) return NoticeHit::collapse;
  if (kStopRect.holds(x, y)) return NoticeHit::stop;
  return NoticeHit::drag;
}

}  // namespace quenlo::notice
