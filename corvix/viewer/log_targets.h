// Log targets and small number texts of the viewer's messages.
#pragma once

#include <cstdio>
#include <string>

namespace corvix::viewer {

inline constexpr const char* kWinTarget = "corvix_lib::desk_view::win";
inline constexpr const char* kRenderTarget = "corvix_lib::desk_view::render";
inline constexpr const char* kCursorTarget = "corvix_lib::desk_view::cursor";
inline constexpr const char* kViewerTarget = "corvix_lib::desk_view";

// `value` with `decimals` digits after the point ("{:.1}", "{:.0}").
inline std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace corvix::viewer
