// The agent's pointer kept in step with the window: its shapes made into the
// presenter's arrow, its reports handed to the input side for the loopback
// measure, and the system pointer hidden while the viewer's arrow shows where
// it is.
#pragma once

#include <chrono>
#include <cstdint>

#include "cursor/remote_cursor.h"
#include "present/presenter.h"
#include "window/input_capture.h"
#include "window/x11_window.h"

namespace corvix::viewer {

class CursorSync {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  RemoteCursor& cursor() { return cursor_; }
  const RemoteCursor& cursor() const { return cursor_; }

  // Without a presenter there is nothing to draw a shape with.
  void on_shape(const CursorShape& shape, TimePoint now, Presenter* presenter);
  void on_position(const CursorPosition& position, TimePoint now, InputCapture& input);
  void sync_system_pointer(TimePoint now, X11Window& window);

  std::uint64_t position_events() const { return position_events_; }
  std::uint64_t visible_position_events() const { return visible_position_events_; }

 private:
  enum class SystemPointer { shown, hidden, undecided };

  RemoteCursor cursor_;
  SystemPointer system_pointer_ = SystemPointer::undecided;
  std::uint64_t position_events_ = 0;
  std::uint64_t visible_position_events_ = 0;
};

}  // namespace corvix::viewer
