#include "platform/xlib_display.h"

#include <X11/Xlib.h>
#include <fcntl.h>

#include <utility>

namespace platform {

Result<XlibDisplay> XlibDisplay::open(const std::string& display) {
  Display* opened = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!opened) return Error{"cannot open the X display " + (display.empty() ? "DISPLAY" : display), ErrorKind::unavailable};
  const int fd = ConnectionNumber(opened);
  if (const int flags = ::fcntl(fd, F_GETFD); flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  return XlibDisplay(opened);
}

XlibDisplay::XlibDisplay(XlibDisplay&& other) noexcept : display_(std::exchange(other.display_, nullptr)) {}

XlibDisplay& XlibDisplay::operator=(XlibDisplay&& other) noexcept {
  std::swap(display_, other.display_);
  return *this;
}

XlibDisplay::~XlibDisplay() {
  if (display_) XCloseDisplay(display_);
}

int XlibDisplay::descriptor() const { return ConnectionNumber(display_); }

}  // namespace platform
