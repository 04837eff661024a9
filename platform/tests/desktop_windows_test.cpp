// Other programs' windows under Xvfb: a number wider than an X id names no
// window, however its low 32 bits read.
#include "platform/desktop_windows.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

#include "platform/x11_connection.h"

namespace platform {
namespace {

TEST(DesktopWindows, AnIdWiderThanAnXIdNamesNoWindow) {
  auto x11 = X11Connection::open();
  ASSERT_TRUE(x11) << "no X server at DISPLAY";
  xcb_connection_t* c = x11.value().get();
  const xcb_screen_t& screen = x11.value().screen();
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen.root, 0, 0, 40, 30, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen.root_visual, 0, nullptr);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the window exists from here

  auto windows = DesktopWindows::open();
  ASSERT_TRUE(windows) << windows.error();
  DesktopWindows& desktop = *windows.value();
  const WindowId wide = (WindowId{1} << 32) | window;
  EXPECT_TRUE(desktop.exists(window));
  ASSERT_TRUE(desktop.geometry(window));
  EXPECT_EQ(desktop.geometry(window)->w, 40);
  EXPECT_FALSE(desktop.exists(wide));
  EXPECT_FALSE(desktop.geometry(wide));
  EXPECT_FALSE(desktop.parent_of(wide));
  EXPECT_FALSE(desktop.is_fullscreen(wide));
}

}  // namespace
}  // namespace platform
