// Capture refuses a session without an X11 display with a text that says so.
#include <gtest/gtest.h>

#include <vector>

#include "capture/x11_output_source.h"

namespace quenlo::cap {
namespace {

TEST(X11Session, NeedsAnX11Display) {
  struct Case {
    const char* display;
    const char* wayland;
    bool ok;
    const char* says;
  };
  const std::vector<Case> cases{
      {":3", nullptr, true, ""},
      {":3", "wayland-0", true, ""},
      {nullptr, "wayland-0", false, "desktop capture needs an X11 session: this session has only a Wayland display"},
      {"", "wayland-0", false, "desktop capture needs an X11 session: this session has only a Wayland display"},
      {nullptr, nullptr, false, "desktop capture needs an X11 session: DISPLAY is not set"},
  };
  for (const Case& c : cases) {
    const auto checked = check_x11_session(c.display, c.wayland);
    EXPECT_EQ(checked.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(checked.error(), c.says);
      EXPECT_EQ(checked.kind(), zembrik::ErrorKind::unavailable);
    }
  }
}

}  // namespace
}  // namespace quenlo::cap
