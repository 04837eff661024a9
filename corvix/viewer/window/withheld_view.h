// An embedded viewer keeps its window see-through, for drawing and input,
// until its first picture: the host's page under it says what the wait is for
// in the page's language. Then the window shows itself whole again.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/desktop_windows.h"

namespace corvix::viewer {

class WithheldView {
 public:
  // Cuts the whole window away; the cut is in place when this returns, so
  // the window may be mapped after it. False when the display cannot cut.
  bool withhold(std::uint64_t window, std::uint32_t width, std::uint32_t height);
  // The whole window again, in place when this returns: what is drawn after it
  // shows. True when it was withheld.
  bool reveal();
  bool withheld() const { return windows_ != nullptr; }

 private:
  std::unique_ptr<platform::DesktopWindows> windows_;
  std::uint64_t window_ = 0;
};

}  // namespace corvix::viewer
