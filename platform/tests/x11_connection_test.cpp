// The X connections under Xvfb: the screen its display names, failures as
// kinds, extensions, replies and request errors as values, and a server held
// silent by another client's grab met with the time limit; the Xlib one's
// display, descriptor and failures.
#include "platform/x11_connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <xcb/bigreq.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/xlib_display.h"

// Xlib last: its macros (None, Status, Bool) would rename names in the headers above.
#include <X11/Xlib.h>

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// DISPLAY without its screen: ":12" of ":12.0".
std::string display_base() {
  const char* display = std::getenv("DISPLAY");
  const std::string name = display ? display : "";
  const auto colon = name.rfind(':');
  return colon == std::string::npos ? name : name.substr(0, name.find('.', colon));
}

// A display number that no local server listens on.
std::string display_without_server() {
  for (int number = 4000; number < 4100; ++number)
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) return ":" + std::to_string(number);
  return ":4100";
}

TEST(X11Connection, OpensTheScreenItsDisplayNames) {
  auto named = X11Connection::open(display_base() + ".0");
  ASSERT_TRUE(named) << named.error();
  auto from_environment = X11Connection::open();
  ASSERT_TRUE(from_environment) << from_environment.error();
  const X11Connection& x11 = named.value();
  EXPECT_EQ(x11.root(), from_environment.value().root());
  EXPECT_EQ(x11.screen().width_in_pixels, 1280);
  EXPECT_FALSE(x11.broken());
  const int flags = ::fcntl(x11.descriptor(), F_GETFD);
  ASSERT_GE(flags, 0);
  EXPECT_TRUE(flags & FD_CLOEXEC);

  EXPECT_NE(x11.extension(&xcb_big_requests_id), nullptr);
  xcb_extension_t missing{"ZEMBRIK-NO-SUCH-EXTENSION", 0};
  EXPECT_EQ(x11.extension(&missing), nullptr);

  // A moved connection keeps working; the one it left is empty.
  X11Connection moved = std::move(from_environment).value();
  auto root = moved.reply<xcb_get_geometry_reply_t>(xcb_get_geometry(moved.get(), moved.root()).sequence, "root", 5s);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(root.value()->width, 1280);
}

TEST(X11Connection, FailuresHaveTheirKind) {
  struct Case {
    std::string display;
    ErrorKind kind;
  };
  for (const Case& c : std::vector<Case>{{display_base() + ".7", ErrorKind::not_found},
                                         {display_without_server(), ErrorKind::unavailable},
                                         {"nowhere:x", ErrorKind::unavailable}}) {
    SCOPED_TRACE(c.display);
    auto opened = X11Connection::open(c.display);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.kind(), c.kind) << opened.error();
  }
}

TEST(X11Connection, RequestErrorsComeAsTexts) {
  auto opened = X11Connection::open();
  ASSERT_TRUE(opened) << opened.error();
  const X11Connection& x11 = opened.value();
  xcb_connection_t* c = x11.get();
  const xcb_window_t unused = xcb_generate_id(c);
  auto geometry = x11.reply<xcb_get_geometry_reply_t>(xcb_get_geometry(c, unused).sequence, "a window", 5s);
  ASSERT_FALSE(geometry);
  EXPECT_EQ(geometry.error(), "a window: X error 9 (request 14.0)");  // BadDrawable of GetGeometry
  EXPECT_EQ(x11.check(xcb_map_window_checked(c, unused), "showing", 5s).error(),
            "showing: X error 3 (request 8.0)");  // BadWindow of MapWindow
  const xcb_window_t window = xcb_generate_id(c);
  EXPECT_TRUE(x11.check(xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, window, x11.root(), 0, 0, 10, 10, 0,
                                                  XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr),
                        "making a window", 5s));
  EXPECT_TRUE(x11.check(xcb_map_window_checked(c, window), "showing", 5s));
}

TEST(X11Connection, ASilentServerMeetsTheLimit) {
  auto holding = X11Connection::open();
  auto waiting = X11Connection::open();
  ASSERT_TRUE(holding && waiting);
  const X11Connection& holder = holding.value();
  const X11Connection& waiter = waiting.value();
  // While one client holds the grab, the server answers no other.
  xcb_grab_server(holder.get());
  ASSERT_TRUE(holder.reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(holder.get()).sequence, "grab", 5s));

  const auto start = Clock::now();
  auto silent = waiter.reply<xcb_get_geometry_reply_t>(xcb_get_geometry(waiter.get(), waiter.root()).sequence,
                                                       "the root", 300ms);
  const auto took = Clock::now() - start;
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.kind(), ErrorKind::timed_out);
  EXPECT_EQ(silent.error(), "the root: the X server did not answer in time");
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 3s);
  const auto unchecked = waiter.check(xcb_map_window_checked(waiter.get(), waiter.root()), "showing", 300ms);
  EXPECT_EQ(unchecked.kind(), ErrorKind::aborted);
  EXPECT_EQ(unchecked.error(), "showing: the X server did not answer");

  // The grab let go, the server answers the waiter again.
  xcb_ungrab_server(holder.get());
  EXPECT_GT(holder.flush(), 0);
  auto answered = waiter.reply<xcb_get_geometry_reply_t>(xcb_get_geometry(waiter.get(), waiter.root()).sequence,
                                                         "the root", 5s);
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(answered.value()->width, 1280);
}

TEST(XlibDisplay, OpensTheDisplayItsNameGivesAndClosesItOnce) {
  auto named = XlibDisplay::open(display_base() + ".0");
  ASSERT_TRUE(named) << named.error();
  auto from_environment = XlibDisplay::open();
  ASSERT_TRUE(from_environment) << from_environment.error();
  EXPECT_EQ(DisplayWidth(named.value().get(), DefaultScreen(named.value().get())), 1280);
  const int flags = ::fcntl(named.value().descriptor(), F_GETFD);
  ASSERT_GE(flags, 0);
  EXPECT_TRUE(flags & FD_CLOEXEC);

  // A moved display keeps working; the one it left owns nothing.
  XlibDisplay moved = std::move(from_environment).value();
  EXPECT_EQ(from_environment.value().get(), nullptr);
  EXPECT_EQ(XSync(moved.get(), False), 1);
  EXPECT_NE(moved.descriptor(), named.value().descriptor());
}

TEST(XlibDisplay, NoServerIsUnavailable) {
  for (const std::string& display : {display_base() + ".7", display_without_server(), std::string("nowhere:x")}) {
    SCOPED_TRACE(display);
    auto opened = XlibDisplay::open(display);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.kind(), ErrorKind::unavailable) << opened.error();
  }
}

}  // namespace
}  // namespace platform
