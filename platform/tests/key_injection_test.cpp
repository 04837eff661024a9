// Made-up key presses under Xvfb reach the focused window as the X key codes
// of the keyboard positions asked for.
#include "platform/key_injection.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/x11_connection.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(KeyInjection, KeysReachTheFocusedWindowAsTheirPositions) {
  auto x11 = X11Connection::open();
  ASSERT_TRUE(x11) << "no X server at DISPLAY";
  xcb_connection_t* c = x11.value().get();
  const xcb_screen_t* screen = &x11.value().screen();
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t values[] = {1, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(c, window);
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

  auto keys = KeyInjection::open();
  ASSERT_TRUE(keys) << keys.error();
  // A, keypad Enter, End, Pause, Print Screen: plain and extended positions.
  const std::vector<std::pair<ScanKey, std::uint8_t>> cases{
      {{0x1E, false}, 38}, {{0x1C, true}, 104}, {{0x4F, true}, 115}, {{0x45, true}, 127}, {{0x54, true}, 107}};
  for (const auto& [key, keycode] : cases) ASSERT_TRUE(keys.value()->press_and_release(key));
  EXPECT_FALSE(keys.value()->press_and_release({0x59, false}));
  EXPECT_FALSE(keys.value()->press_and_release({0x10, true}));

  std::vector<std::pair<int, int>> got;  // event type, key code
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (got.size() < cases.size() * 2 && std::chrono::steady_clock::now() < deadline) {
    xcb_generic_event_t* event = xcb_poll_for_event(c);
    if (!event) {
      std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
      continue;
    }
    const int type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)
      got.emplace_back(type, reinterpret_cast<xcb_key_press_event_t*>(event)->detail);
    std::free(event);
  }
  std::vector<std::pair<int, int>> wanted;
  for (const auto& [key, keycode] : cases) {
    wanted.emplace_back(XCB_KEY_PRESS, keycode);
    wanted.emplace_back(XCB_KEY_RELEASE, keycode);
  }
  EXPECT_EQ(got, wanted);
}

TEST(KeyInjection, SymbolsAndThePointerReachTheWindowUnderIt) {
  auto x11 = X11Connection::open();
  ASSERT_TRUE(x11) << "no X server at DISPLAY";
  xcb_connection_t* c = x11.value().get();
  const xcb_screen_t* screen = &x11.value().screen();
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t values[] = {1, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS |
                                         XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, screen->width_in_pixels,
                    screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(c, window);
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

  auto opened = KeyInjection::open();
  ASSERT_TRUE(opened) << opened.error();
  KeyInjection& input = *opened.value();
  EXPECT_EQ(input.desktop_size(), std::pair(std::int32_t{screen->width_in_pixels}, std::int32_t{screen->height_in_pixels}));
  ASSERT_TRUE(input.move_pointer(123, 45));
  const auto at = input.pointer_position();
  ASSERT_TRUE(at) << at.error();
  EXPECT_EQ(at.value(), std::pair(std::int32_t{123}, std::int32_t{45}));
  ASSERT_TRUE(input.pointer_button(3, true));
  ASSERT_TRUE(input.pointer_button(3, false));
  ASSERT_TRUE(input.key_symbol(0x61, true));   // a: key code 38 in the server's map
  ASSERT_TRUE(input.key_symbol(0x61, false));
  // A keysym no key types: a key code without symbols types it until
  // release_held lets it go and unbinds it; its release alone finds no key.
  EXPECT_FALSE(input.key_symbol(0x20AC5, false));
  ASSERT_TRUE(input.key_symbol(0x20AC5, true));
  EXPECT_EQ(input.release_held(), 1u);
  EXPECT_FALSE(input.key_symbol(0x20AC5, false));
  EXPECT_FALSE(input.pointer_button(0, true));
  EXPECT_FALSE(input.pointer_button(8, true));

  std::vector<std::pair<int, int>> got;  // event type, detail (button or key code)
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (got.size() < 5 && std::chrono::steady_clock::now() < deadline) {
    xcb_generic_event_t* event = xcb_poll_for_event(c);
    if (!event) {
      std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
      continue;
    }
    const int type = event->response_type & 0x7f;
    if (type == XCB_MOTION_NOTIFY) {
      auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event);
      got.emplace_back(type, motion->root_x * 1000 + motion->root_y);
    } else if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE || type == XCB_KEY_PRESS) {
      got.emplace_back(type, reinterpret_cast<xcb_key_press_event_t*>(event)->detail);
    }
    std::free(event);
  }
  ASSERT_EQ(got.size(), 5u);
  const auto bound = got.back();
  got.pop_back();
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{
                     {XCB_MOTION_NOTIFY, 123045}, {XCB_BUTTON_PRESS, 3}, {XCB_BUTTON_RELEASE, 3}, {XCB_KEY_PRESS, 38}}));
  EXPECT_EQ(bound.first, XCB_KEY_PRESS);
  EXPECT_NE(bound.second, 38);
}

// The X server going away under held keys: what follows fails, and raises no
// SIGPIPE (whose default ends the process, the agent among them). Run alone:
// it ends the suite's server.
TEST(KeyInjectionServerGone, WhatFollowsFailsWithoutSigpipe) {
  auto keys = KeyInjection::open();
  ASSERT_TRUE(keys) << keys.error();
  ASSERT_TRUE(keys.value()->key_at({0x10, false}, true));
  ASSERT_TRUE(keys.value()->pointer_button(1, true));

  auto probe = X11Connection::open();
  ASSERT_TRUE(probe) << "no X server at DISPLAY";
  const int fd = xcb_get_file_descriptor(probe.value().get());
  ucred server{};
  socklen_t size = sizeof server;
  ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &server, &size), 0);
  ASSERT_GT(server.pid, 0);
  ASSERT_EQ(::kill(server.pid, SIGKILL), 0);
  // Gone once its end of the probe's socket has closed.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    closed = ::poll(&p, 1, 100) > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
  }
  ASSERT_TRUE(closed) << "the X server did not go away";

  EXPECT_EQ(keys.value()->release_held(), 2u);
  EXPECT_FALSE(keys.value()->key_at({0x10, false}, true));
  EXPECT_FALSE(keys.value()->key_symbol(0xFF0B, true));  // Clear: looks up the keyboard map
  EXPECT_FALSE(keys.value()->pointer_position());
}

}  // namespace
}  // namespace platform
