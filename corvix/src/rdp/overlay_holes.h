// The parts of the page's overlays that must stay visible through the
// embedded window, in that window's own coordinates.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/desktop_windows.h"
#include "platform/rect.h"
#include "platform/result.h"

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

// Cuts `holes` out of an embedded window (drawing and input), placed by
// `pane` or, without one, where it lies in its parent; no hole inside it:
// the whole window again. The one routine of the RDP and desk tabs.
platform::Status apply_overlay_holes(platform::DesktopWindows& x, platform::WindowId window, Rect pane,
                                     const std::vector<Hole>& holes);

}  // namespace corvix::rdp
