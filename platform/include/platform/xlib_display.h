// One Xlib connection to an X server, owned: for the callers that draw and
// read events through Xlib (the viewer's window). Everything else talks to X
// through X11Connection.
#pragma once

#include <string>

#include "platform/result.h"

// Xlib's type without its macros, which would rename our own names.
struct _XDisplay;

namespace platform {

class XlibDisplay {
 public:
  // Opens the X display `display` names, DISPLAY when it is empty. Fails with
  // ErrorKind::unavailable when no server (or no such screen) answers there.
  // The descriptor is close-on-exec.
  static Result<XlibDisplay> open(const std::string& display = {});

  XlibDisplay(XlibDisplay&& other) noexcept;
  XlibDisplay& operator=(XlibDisplay&& other) noexcept;
  XlibDisplay(const XlibDisplay&) = delete;
  XlibDisplay& operator=(const XlibDisplay&) = delete;
  ~XlibDisplay();

  _XDisplay* get() const { return display_; }
  // The socket, to wait on for events.
  int descriptor() const;

 private:
  explicit XlibDisplay(_XDisplay* display) : display_(display) {}

  _XDisplay* display_ = nullptr;
};

}  // namespace platform
