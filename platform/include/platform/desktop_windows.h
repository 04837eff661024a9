// Other programs' windows on the desktop, over a display connection of their
// own: found by process, embedded into one of ours, cut (drawing and input),
// focused, placed and put in the window manager's states. Every request is
// sent without waiting for the program that owns the window; only queries wait
// for the display's answer. Calls may come from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/rect.h"
#include "platform/result.h"

namespace platform {

// A native window, as a number.
using WindowId = std::uint64_t;

class DesktopWindows {
 public:
  // Connects to the desktop's display; fails with a text when there is none
  // or it cannot cut windows.
  static Result<std::unique_ptr<DesktopWindows>> open();
  ~DesktopWindows();

  // A window of the process whose class is `window_class` and whose title
  // begins with `title_prefix`: a child of `host`, a top-level window or one
  // inside a window manager's frame.
  std::optional<WindowId> find_client_window(int pid, std::string_view title_prefix, std::string_view window_class,
                                             WindowId host);
  bool exists(WindowId window);
  std::optional<WindowId> parent_of(WindowId window);
  // Where the window lies in its parent and its size.
  std::optional<Rect> geometry(WindowId window);
  bool viewable(WindowId window);

  // Child of `parent` at `pane` (at least 1 by 1), mapped and raised; with
  // `hidden`, left unmapped.
  void embed(WindowId window, WindowId parent, Rect pane, bool hidden = false);
  // At `pane` (at least 1 by 1), raised and mapped.
  void place(WindowId window, Rect pane);
  // At `pane` (at least 1 by 1); mapping and stacking stay as they are.
  void move(WindowId window, Rect pane);
  void show(WindowId window);
  void hide(WindowId window);

  // The window keeps its area minus `cuts` (window coordinates), for drawing
  // and for input; no cuts: the whole window again.
  void set_cuts(WindowId window, std::int32_t w, std::int32_t h, const std::vector<Rect>& cuts);
  void clear_cuts(WindowId window);
  bool has_cuts(WindowId window);

  Status focus(WindowId window);
  std::optional<WindowId> focused();

  // _NET_WM_STATE_FULLSCREEN and the two maximised states, through the
  // window manager.
  void set_fullscreen(WindowId window, bool on);
  std::optional<bool> is_fullscreen(WindowId window);
  void set_maximised(WindowId window, bool on);
  std::optional<bool> is_maximised(WindowId window);
  Rect screen();
  // The desktop's work area (_NET_WORKAREA); the screen without one.
  Rect work_area();
  // The outer rectangle of the top-level window that holds `window`: its
  // window manager's frame, or the window itself.
  std::optional<Rect> frame_on_screen(WindowId window);
  // Moves and sizes a top-level window so that its client area lies at `r`
  // on the screen, through the window manager when one runs.
  void move_resize(WindowId window, Rect r);
  // Exposes the whole window and its children, so that their owners redraw them.
  void redraw(WindowId window);
  // The window's position on the screen and its size.
  std::optional<Rect> on_screen(WindowId window);
  // The deepest viewable window at a screen point.
  std::optional<WindowId> window_at(std::int32_t x, std::int32_t y);
  bool is_descendant(WindowId window, WindowId ancestor);

  // A CARDINAL property of the window by name; none when it is not set.
  std::optional<std::uint32_t> cardinal(WindowId window, std::string_view property);
  // A ClientMessage (format 32) of type `type` to the window: data l[0]
  // `message`, l[1] `value`. False when the request failed.
  bool send_message(WindowId window, std::string_view type, std::uint32_t message, std::uint32_t value);

 private:
  struct Connection;
  explicit DesktopWindows(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> c_;
};

}  // namespace platform
