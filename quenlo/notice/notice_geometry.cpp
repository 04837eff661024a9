#include "notice/notice_geometry.h"

#include <algorithm>

namespace quenlo::notice {

NoticePlace notice_place(std::int32_t screen_width, bool collapsed) {
  if (collapsed) return {std::max(screen_width - 58, 0), kTopGap, kBadgeSize, kBadgeSize};
  return {std::max(screen_width - 448, 0), kTopGap, kFullWidth, kFullHeight};
}

NoticeHit notice_hit(std::int32_t x, std::int32_t y, bool collapsed) {
  if (collapsed) return NoticeHit::expand;
  if (kCollapseRect.holds(x, y)) return NoticeHit::collapse;
  if (kStopRect.holds(x, y)) return NoticeHit::stop;
  return NoticeHit::drag;
}

}  // namespace quenlo::notice
