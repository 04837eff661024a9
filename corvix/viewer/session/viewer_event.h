// What the session tells the viewer window: status lines, the stream's size,
// the remote cursor, whether the picture flows, the session's end. The sink posts to the window and wakes it; it never
// waits, and a window that is gone drops the event.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "cursor/remote_cursor.h"
#include "desk/session_end.h"

namespace corvix::viewer::session {

struct StatusEvent {
  std::string text;
};
struct ResolutionEvent {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// The stream stopped (interrupted: the picture shown stands still), or bytes
// came again.
struct PictureFlowEvent {
  bool interrupted = false;
};
// The session is over: no channel will bring the picture back.
struct SessionEndEvent {
  desk::SessionEnd reason = desk::SessionEnd::none;
  std::string text;
};
using ViewerEvent =
    std::variant<StatusEvent, ResolutionEvent, CursorShape, CursorPosition, SessionEndEvent, PictureFlowEvent>;
using ViewerEventLink = std::function<void(ViewerEvent)>;

}  // namespace corvix::viewer::session
