// What the host reads on the viewer's window: that the first picture is on
// the screen, why the session ended, that the picture comes over plain TCP,
// and that picture data has come, each said once; and whether the picture
// stands still because its stream stopped, said at each change.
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
  // Once the stream has brought picture data: a wait that runs out then is
  // not one where nothing came.
  void picture_data(bool arrived);
  // The first character the input channel cannot carry, for the pane; once a session.
  void unsendable_key(std::uint32_t code_point);
  void picture_interrupted(bool interrupted);

 private:
  X11Window& window_;
  bool session_end_said_ = false;
  bool plain_picture_said_ = false;
  bool picture_data_said_ = false;
  bool unsendable_key_said_ = false;
  bool interrupted_ = false;
};

}  // namespace corvix::viewer
