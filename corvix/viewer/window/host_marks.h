// What the host reads on the viewer's window: that the first picture is on
// the screen, why the session ended, and that the picture comes over plain
// TCP, each said once; and whether the picture stands still because its
// stream stopped, said at each change.
#pragma once

#include <cstdint>

#include "window/notices.h"
#include "window/x11_window.h"

namespace corvix::viewer {

class HostMarks {
 public:
  explicit HostMarks(X11Window& window) : window_(window) {}

  void first_present();
  // The first end the session reports is the one the host is told.
  void session_end(std::uint32_t reason);
  // Said once a session, beside the tab and in the notices; true when said now.
  bool plain_picture(bool unencrypted, Notices& notices);
  void picture_interrupted(bool interrupted);

 private:
  X11Window& window_;
  bool session_end_said_ = false;
  bool plain_picture_said_ = false;
  bool interrupted_ = false;
};

}  // namespace corvix::viewer
