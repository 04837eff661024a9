// The window's X events as calls of `WindowEvents`: read from the display's
// queue one at a time, with keys looked up in the current keyboard map and
// queued pointer moves folded into the newest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "window/x11_window.h"

namespace corvix::viewer {

struct KeyEvent {
  std::uint32_t keysym = 0;  // of the key's first level; 0 when it has none
  std::uint32_t keycode = 0;
  bool down = false;
  bool ctrl = false;
  bool alt = false;
};

enum class PointerButton { left, right, wheel_up, wheel_down };

// What the viewer does with its window's events.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  virtual void on_resized(std::uint32_t width, std::uint32_t height) = 0;
  // `last` for the last of a run of exposures.
  virtual void on_exposed(bool last) = 0;
  virtual void on_key(const KeyEvent& key) = 0;
  virtual void on_button(PointerButton button, bool down, std::int32_t x, std::int32_t y) = 0;
  virtual void on_pointer_move(std::int32_t x, std::int32_t y) = 0;
  // The keyboard focus went elsewhere than into a child or under the pointer.
  virtual void on_focus_lost() = 0;
  // A "ZEMBRIK_VIEWER_MESSAGE" from another process.
  virtual void on_message(std::uint32_t message, std::uint64_t value) = 0;
  // The window manager's close button.
  virtual void on_close_requested() = 0;
  virtual void on_destroyed() = 0;
};

class X11EventSource {
 public:
  explicit X11EventSource(X11Window& window);

  // The display connection's descriptor, to wait on.
  int descriptor() const;
  bool pending() const;
  // Hands the next queued event to `events`; false when none is queued.
  bool handle_next(WindowEvents& events);

 private:
  X11Window& window_;
  X11Window::XId protocols_ = 0;
};

// The character a keysym types: keysyms of Latin-1 and of the Unicode range
// name one directly; none for the others.
std::optional<std::uint32_t> key_character(std::uint32_t keysym);
// A key's symbol as the user reads it: its character, else its X name.
std::string key_label(std::uint32_t keysym);

}  // namespace corvix::viewer
