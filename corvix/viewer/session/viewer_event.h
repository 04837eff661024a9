// What the session tells the viewer window: status lines, the stream's size,
// the remote cursor. The sink posts to the window and wakes it; it never
// waits, and a window that is gone drops the event.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "cursor/remote_cursor.h"

namespace corvix::viewer::session {

struct StatusEvent {
  std::string text;
};
struct ResolutionEvent {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
using ViewerEvent = std::variant<StatusEvent, ResolutionEvent, CursorShape, CursorPosition>;
using ViewerEventLink = std::function<void(ViewerEvent)>;

}  // namespace corvix::viewer::session
