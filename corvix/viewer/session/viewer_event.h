// What the session tells the viewer window: status lines, the stream's size,
// the remote cursor. The sink posts to the window and wakes it; it never
// waits, and a window that is gone drops the event.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace corvix::viewer::session {

struct StatusEvent {
  std::string text;
};
struct ResolutionEvent {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct CursorShapeEvent {
  std::vector<std::uint8_t> pixels;
  std::uint32_t serial = 0, width = 0, height = 0;
  std::int32_t hotspot_x = 0, hotspot_y = 0;
};
struct CursorPosEvent {
  std::uint32_t serial = 0;
  std::int32_t x = 0, y = 0;
  std::uint32_t ref_width = 0, ref_height = 0;
  bool visible = false, composited = false;
};

using ViewerEvent = std::variant<StatusEvent, ResolutionEvent, CursorShapeEvent, CursorPosEvent>;
using ViewerEventLink = std::function<void(ViewerEvent)>;

}  // namespace corvix::viewer::session
