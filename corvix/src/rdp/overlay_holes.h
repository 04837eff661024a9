// The parts of the page's overlays that must stay visible through the
// embedded window, in that window's own coordinates.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/rect.h"

namespace corvix::rdp {

using platform::Rect;

using Hole = std::array<std::int32_t, 4>;  // x, y, w, h in the main window

struct WindowCut {
  std::int32_t w = 0;  // the window area the cuts apply to
  std::int32_t h = 0;
  std::vector<Rect> cuts;  // each clipped to the area; holes outside it dropped
};

// `pane` places the window in the main window; when it has no area, `origin`
// (the window's real position in the main window) does, and `client` is the
// window's own size.
WindowCut window_cuts(Rect pane, Rect origin_and_client, const std::vector<Hole>& holes);

}  // namespace corvix::rdp
