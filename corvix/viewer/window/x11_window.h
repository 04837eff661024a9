// The viewer's X11 window and its state: made as a child of the host's window
// (or top-level when that is gone), its class, properties and title, the
// pointer it shows, its place among its siblings, and the messages it sends
// its parent. What the viewer draws and does with the window's events lives
// elsewhere; this knows only X.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "present/text_picture.h"

// Xlib's types without its macros, which would rename our own names.
struct _XDisplay;
struct _XGC;

namespace corvix::viewer {

struct ViewerWindowOptions;

class X11Window {
 public:
  using XId = unsigned long;

  explicit X11Window(_XDisplay* display) : display_(display) {}
  ~X11Window();
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  // Makes the window, unmapped, with its class, process id, protocols, GC,
  // pointers and key repeat; returns its client size (width, height).
  zembrik::Result<std::pair<std::uint32_t, std::uint32_t>> create(const ViewerWindowOptions& options);
  // Maps it; a child is raised above its siblings (the host's web view).
  void map();
  // Deletes the first-picture mark and destroys the window.
  void close();
  void flush();

  _XDisplay* display() const { return display_; }
  XId id() const { return window_; }
  XId parent() const { return parent_; }  // 0 in the top-level form
  XId message_type() const { return message_type_; }
  XId delete_window() const { return delete_window_; }

  // The display's DPI from the Xft.dpi resource; 0 when it gives none.
  double dpi() const;
  // Sets _NET_WM_NAME and WM_NAME; nothing when the title is unchanged.
  void set_title(const std::string& title);
  // A CARDINAL property of one value the host reads on our window.
  void set_mark(const char* property, long value);
  // The empty pointer, or the standard arrow.
  void set_pointer_hidden(bool hidden);
  void send_to_parent(std::uint32_t message);
  // Puts a picture of the screen's depth straight into the window.
  void put_image(const TextPicture& picture);

  // Whether the window is mapped, and whether it ever was.
  void note_mapped(bool mapped);
  bool mapped() const { return mapped_; }
  bool ever_mapped() const { return ever_mapped_; }
  // A child covered by a sibling is raised again, looked at at most every 250 ms.
  void raise_if_covered();

 private:
  void make_pointers();
  bool on_top_of_siblings() const;

  _XDisplay* display_;
  XId window_ = 0;
  XId parent_ = 0;
  XId message_type_ = 0;
  XId delete_window_ = 0;
  XId first_present_ = 0;
  XId net_wm_name_ = 0;
  XId utf8_string_ = 0;
  _XGC* gc_ = nullptr;
  XId hidden_pointer_ = 0;
  XId arrow_pointer_ = 0;
  std::string title_;
  bool mapped_ = false;
  bool ever_mapped_ = false;
  std::optional<std::chrono::steady_clock::time_point> last_raise_at_;
  std::uint64_t raise_count_ = 0;
};

}  // namespace corvix::viewer
