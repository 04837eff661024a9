// The main window covering its whole monitor while an RDP tab is fullscreen,
// and its placement from before put back after. The window manager does the
// covering (_NET_WM_STATE_FULLSCREEN); where it does not, the window is moved
// onto the monitor itself.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/desktop_windows.h"
#include "platform/rect.h"

namespace corvix::rdp {

using platform::Rect;

class FullscreenCover {
 public:
  // Covers (`enable`) or uncovers the main window; answers the one-line
  // summary of what the window did, which is also logged.
  std::string apply(platform::DesktopWindows& x, platform::WindowId main, bool enable);

 private:
  struct Placement {
    bool maximised = false;
    std::optional<Rect> client;  // none: the window was already fullscreen, the window manager keeps it
  };
  struct Report;
  void cover(platform::DesktopWindows& x, platform::WindowId main, Report& report);
  void uncover(platform::DesktopWindows& x, platform::WindowId main, Report& report);

  std::mutex mutex_;  // held only to store or take the placement
  std::optional<Placement> saved_;
};

}  // namespace corvix::rdp
