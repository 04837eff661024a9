// The input channel end to end: a fake viewer joins the loopback relay as
// client and sends commands; the agent's channel joins as host and injects
// them into an Xvfb desktop, where a window records what arrives. Runs under
// tests/peers/with-xvfb.sh and tests/fixtures/relay/with-relay.sh.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bitset>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "capture/output_mapping.h"
#include "desk_protocol/input_command.h"
#include "desk_protocol/virtual_keys.h"
#include "entry/tests/program_run.h"
#include "input/input_channel.h"
#include "platform/x11_connection.h"
#include "tests/support/temp_folder.h"

namespace quenlo::input {
namespace {

using namespace std::chrono_literals;
using desk_protocol::InputCommand;
using desk_protocol::InputCommandType;
using Clock = std::chrono::steady_clock;
constexpr auto kLimit = 10s;

std::uint8_t t(InputCommandType type) { return static_cast<std::uint8_t>(type); }

std::string relay_address() {
  const char* port = std::getenv("ZEMBRIK_TEST_RELAY_TCP");
  return std::string("127.0.0.1:") + (port ? port : "0");
}

// One X event as the window saw it.
struct Seen {
  int type = 0;
  int detail = 0;  // key code or button
  int x = 0;
  int y = 0;
};

// A window over the whole screen with the keyboard focus, recording the
// pointer and key events that reach it.
class TestWindow {
 public:
  TestWindow() {
    auto connected = platform::X11Connection::open();
    EXPECT_TRUE(connected) << "no X server at DISPLAY";
    x11_.emplace(std::move(connected).value());
    c_ = x11_->get();
    const xcb_screen_t* screen = &x11_->screen();
    width_ = screen->width_in_pixels;
    height_ = screen->height_in_pixels;
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                           XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                           XCB_EVENT_MASK_POINTER_MOTION};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c_, window_);
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  int width() const { return width_; }
  int height() const { return height_; }

  // Whether a key code types the keysym in any column of the map, as the map
  // is now (the agent may bind a free key code to a symbol).
  bool types(int keycode, std::uint32_t keysym) const {
    auto* map = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, static_cast<xcb_keycode_t>(keycode), 1), nullptr);
    if (!map) return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    const bool found = std::find(syms, syms + map->keysyms_per_keycode, keysym) != syms + map->keysyms_per_keycode;
    std::free(map);
    return found;
  }
  // The keys held down on the server and its pointer buttons' mask.
  std::pair<std::bitset<256>, std::uint16_t> held() const {
    std::bitset<256> keys;
    if (auto* map = xcb_query_keymap_reply(c_, xcb_query_keymap(c_), nullptr)) {
      for (int code = 0; code < 256; ++code)
        if (map->keys[code / 8] & (1 << (code % 8))) keys.set(static_cast<std::size_t>(code));
      std::free(map);
    }
    std::uint16_t buttons = 0;
    if (auto* pointer = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, x11_->screen().root), nullptr)) {
      buttons = pointer->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3);
      std::free(pointer);
    }
    return {keys, buttons};
  }
  // Waits until the server holds down as many keys and buttons as `down` says.
  bool wait_held(bool down) const {
    const auto deadline = Clock::now() + kLimit;
    while (Clock::now() < deadline) {
      const auto [keys, buttons] = held();
      if (down ? keys.any() && buttons != 0 : keys.none() && buttons == 0) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // The next event of one of `types`, others skipped; none after the limit.
  std::optional<Seen> next(std::initializer_list<int> types) {
    const auto deadline = Clock::now() + kLimit;
    while (Clock::now() < deadline) {
      xcb_generic_event_t* event = xcb_poll_for_event(c_);
      if (!event) {
        pollfd waiting{xcb_get_file_descriptor(c_), POLLIN, 0};
        ::poll(&waiting, 1, 50);
        continue;
      }
      Seen seen;
      seen.type = event->response_type & 0x7f;
      if (seen.type == XCB_KEY_PRESS || seen.type == XCB_KEY_RELEASE || seen.type == XCB_BUTTON_PRESS ||
          seen.type == XCB_BUTTON_RELEASE || seen.type == XCB_MOTION_NOTIFY) {
        auto* e = reinterpret_cast<xcb_key_press_event_t*>(event);  // the same layout for all five
        seen.detail = e->detail;
        seen.x = e->root_x;
        seen.y = e->root_y;
      }
      std::free(event);
      for (const int type : types)
        if (seen.type == type) return seen;
    }
    return std::nullopt;
  }

 private:
  std::optional<platform::X11Connection> x11_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
  int width_ = 0;
  int height_ = 0;
};

// The log lines of the channel, with waits on them.
class LogCapture {
 public:
  std::function<void(std::string_view)> writer() {
    return [this](std::string_view line) {
      std::lock_guard lock(lock_);
      lines_.emplace_back(line);
      changed_.notify_all();
    };
  }
  bool wait_for(const std::string& line) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, kLimit, [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(lock_);
    return lines_;
  }
  std::string dump() {
    std::string all;
    for (const auto& l : lines()) all += l + "\n";
    return all;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// The viewer's side, joined to the relay over TCP as the client of a room.
class FakeViewer {
 public:
  explicit FakeViewer(const std::string& room) {
    const auto address = relay_address();
    auto connected = side_channel::connect_tcp({address}, 2s);
    EXPECT_TRUE(connected) << connected.error();
    if (connected) fd_ = std::move(connected.value());
    send_text("DESK/1 " + room + " client input\n");
  }
  void send(std::initializer_list<InputCommand> commands) {
    std::string bytes;
    for (const auto& c : commands) {
      const auto b = desk_protocol::encode_input_command(c);
      bytes.append(b.begin(), b.end());
    }
    send_text(bytes);
  }
  void close() { fd_.reset(); }

 private:
  void send_text(const std::string& text) {
    ASSERT_TRUE(side_channel::write_all(fd_.get(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 2s));
  }
  platform::UniqueFd fd_;
};

// Waits until the relay's event file holds the line.
bool relay_said(const std::string& line) {
  const char* events = std::getenv("ZEMBRIK_TEST_RELAY_EVENTS");
  if (!events) return false;
  const auto deadline = Clock::now() + kLimit;
  while (Clock::now() < deadline) {
    std::ifstream in(events);
    for (std::string got; std::getline(in, got);)
      if (got == line) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

std::string control(const std::string& line) {
  auto connected = side_channel::connect_tcp({relay_address()}, 2s);
  if (!connected) return connected.error();
  const std::string text = "CTL " + line + "\n";
  (void)side_channel::write_all(connected.value().get(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 2s);
  char answer[64] = {};
  pollfd waiting{connected.value().get(), POLLIN, 0};
  if (::poll(&waiting, 1, 5000) <= 0) return "no answer";
  const ssize_t got = ::recv(connected.value().get(), answer, sizeof answer - 1, 0);
  return std::string(answer, got > 0 ? static_cast<std::size_t>(got) : 0);
}

// Presses and releases each virtual key from the viewer's side; the window
// sees a key that types the keysym paired with it.
void expect_keys(FakeViewer& viewer, TestWindow& window, const std::vector<std::pair<std::uint16_t, std::uint32_t>>& keys) {
  for (const auto& [vk, keysym] : keys) {
    SCOPED_TRACE(vk);
    viewer.send({{t(InputCommandType::key), vk, 1, 0}, {t(InputCommandType::key), vk, 0, 0}});
    for (const int type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
      auto key = window.next({XCB_KEY_PRESS, XCB_KEY_RELEASE});
      ASSERT_TRUE(key);
      EXPECT_EQ(key->type, type);
      EXPECT_TRUE(window.types(key->detail, keysym)) << "key code " << key->detail;
    }
  }
}

class InputDesktop : public ::testing::Test {
 protected:
  InputContext context(LogCapture& log) {
    InputContext c = process_input_context(nullptr);
    c.log = log.writer();
    c.programs = {folder_ / "loginctl", folder_ / "systemctl"};
    return c;
  }
  void SetUp() override {
    folder_ = temp_.path();
    // The stand-in launcher: each call leaves its argument vector in a file
    // named after its first argument.
    for (const char* name : {"loginctl", "systemctl"}) {
      const auto path = folder_ / name;
      std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/argv-$1.tmp\"\n"
                             "mv \"$(dirname \"$0\")/argv-$1.tmp\" \"$(dirname \"$0\")/argv-$1\"\n";
      std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
  }
  // An input channel of the room through the relay, once it is connected; null when it did not connect.
  std::unique_ptr<InputChannel> start_channel(LogCapture& log, const support::SocketAddress& relay, const std::string& room,
                                              const std::string& ticket) {
    auto channel = InputChannel::start(context(log), relay, side_channel::RelayChannel{relay, room, ticket, "input"},
                                       {12, 2000ms, 200ms});
    if (!log.wait_for("输入通道已连中继 → " + relay.text + " 房间 " + room)) {
      ADD_FAILURE() << log.dump();
      return nullptr;
    }
    return channel;
  }
  // The argument vector a stand-in was called with, once it was.
  std::vector<std::string> called(const std::string& first_argument) {
    const auto path = folder_ / ("argv-" + first_argument);
    const auto deadline = Clock::now() + kLimit;
    while (!std::filesystem::exists(path) && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    std::ifstream in(path);
    std::vector<std::string> argv;
    for (std::string line; std::getline(in, line);) argv.push_back(line);
    return argv;
  }
  zembrik::testing::TempFolder temp_;
  std::filesystem::path folder_;
};

TEST_F(InputDesktop, ViewerCommandsLandOnTheDesktop) {
  TestWindow window;
  const cap::DesktopRect desktop{0, 0, window.width(), window.height()};
  cap::install_output_mapping(cap::compute_output_mapping(desktop, desktop, desktop, window.width(), window.height()));
  LogCapture log;
  viewer_requests().input_closed = false;
  const auto relay = support::SocketAddress{relay_address()};
  auto channel = start_channel(log, relay, "room-e2e", "tk-e2e");
  ASSERT_TRUE(channel);
  EXPECT_TRUE(relay_said("hello host input room-e2e \"DESK/1 room-e2e host input tk-e2e\\n\""));
  FakeViewer viewer("room-e2e");
  ASSERT_TRUE(relay_said("paired input room-e2e"));

  // A move, then the left button where it went.
  const auto target = cap::normalized_to_desktop(16384, 32768);
  ASSERT_TRUE(target);
  viewer.send({{t(InputCommandType::mouse_move), 16384, 32768, 0}});
  auto moved = window.next({XCB_MOTION_NOTIFY});
  ASSERT_TRUE(moved);
  EXPECT_EQ(std::pair(moved->x, moved->y), std::pair(target->desktop_x, target->desktop_y));
  viewer.send({{t(InputCommandType::left_button), 1, 0, 0}, {t(InputCommandType::left_button), 0, 0, 0}});
  for (const int type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
    auto pressed = window.next({XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE});
    ASSERT_TRUE(pressed);
    EXPECT_EQ(pressed->type, type);
    EXPECT_EQ(pressed->detail, 1);
    EXPECT_EQ(std::pair(pressed->x, pressed->y), std::pair(target->desktop_x, target->desktop_y));
  }

  // The right button at a position of its own.
  const auto right_at = cap::normalized_to_desktop(49152, 16384);
  viewer.send({{t(InputCommandType::right_button), 1, 49152, 16384}, {t(InputCommandType::right_button), 0, 49152, 16384}});
  for (const int type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
    auto pressed = window.next({XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE});
    ASSERT_TRUE(pressed);
    EXPECT_EQ(pressed->type, type);
    EXPECT_EQ(pressed->detail, 3);
    EXPECT_EQ(std::pair(pressed->x, pressed->y), std::pair(right_at->desktop_x, right_at->desktop_y));
  }

  // The wheel: back one step, then forward one.
  viewer.send({{t(InputCommandType::wheel), 0xFF88, 0, 0}, {t(InputCommandType::wheel), 120, 0, 0}});
  for (const int button : {5, 4}) {
    auto turned = window.next({XCB_BUTTON_PRESS});
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->detail, button);
  }

  // Keys arrive as the keysyms the virtual-key codes stand for.
  std::vector<std::pair<std::uint16_t, std::uint32_t>> keys;
  // Clear (0x0C) has no key in the desktop's map: a free key code types it.
  for (const std::uint16_t vk : std::initializer_list<std::uint16_t>{0x41, 0x0D, 0x25, 0x74, 0xA0, 0xBA, 0x35, 0x0C})
    keys.emplace_back(vk, *desk_protocol::keysym_of_virtual_key(vk));
  expect_keys(viewer, window, keys);

  // Show the desktop: Super+D.
  viewer.send({{t(InputCommandType::system_action), 1, 0, 0}});
  for (const auto& [type, keysym] : std::vector<std::pair<int, std::uint32_t>>{
           {XCB_KEY_PRESS, 0xFFEB}, {XCB_KEY_PRESS, 0x64}, {XCB_KEY_RELEASE, 0x64}, {XCB_KEY_RELEASE, 0xFFEB}}) {
    auto key = window.next({XCB_KEY_PRESS, XCB_KEY_RELEASE});
    ASSERT_TRUE(key);
    EXPECT_EQ(key->type, type);
    EXPECT_TRUE(window.types(key->detail, keysym));
  }

  // Lock, power off and restart start their programs with these vectors.
  viewer.send({{t(InputCommandType::system_action), 2, 0, 0}, {t(InputCommandType::system_action), 3, 0, 0},
               {t(InputCommandType::system_action), 4, 0, 0}});
  EXPECT_EQ(called("lock-session"), (std::vector<std::string>{(folder_ / "loginctl").string(), "lock-session"}));
  EXPECT_EQ(called("poweroff"), (std::vector<std::string>{(folder_ / "systemctl").string(), "poweroff"}));
  EXPECT_EQ(called("reboot"), (std::vector<std::string>{(folder_ / "systemctl").string(), "reboot"}));
  EXPECT_TRUE(log.wait_for("控制端请求：重启（0 秒后执行）"));

  viewer.close();
  EXPECT_TRUE(log.wait_for("输入通道（中继）：对端关闭")) << log.dump();
  const auto deadline = Clock::now() + kLimit;
  while (!channel->finished() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(channel->finished());
  EXPECT_TRUE(viewer_requests().input_closed.load());
  // The key code bound to Clear has no symbol again.
  for (int code = 8; code < 256; ++code) EXPECT_FALSE(window.types(code, 0xFF0B)) << code;
}

// Floods of what a hostile or runaway viewer can send as fast as the
// connection takes it, each followed by a move and a click there: the click
// lands as soon as the agent has read its way to it.
TEST_F(InputDesktop, AClickAfterAFloodLandsAtOnce) {
  TestWindow window;
  const cap::DesktopRect desktop{0, 0, window.width(), window.height()};
  cap::install_output_mapping(cap::compute_output_mapping(desktop, desktop, desktop, window.width(), window.height()));
  const auto move = [](std::size_t i) {
    return InputCommand{t(InputCommandType::mouse_move), static_cast<std::uint16_t>(i % 2 ? 8192 : 57344), 8192, 0};
  };
  struct Flood {
    const char* name;
    std::function<InputCommand(std::size_t)> command;  // the i-th of the flood
  };
  const std::vector<Flood> floods = {
      {"moves back and forth", move},
      {"moves with a still wheel between", [&](std::size_t i) { return i % 2 ? InputCommand{t(InputCommandType::wheel), 0, 0, 0} : move(i / 2); }},
      {"moves with keyframe requests between", [&](std::size_t i) { return i % 2 ? InputCommand{t(InputCommandType::keyframe_request), 1, 0, 0} : move(i / 2); }},
      {"moves with unknown types between", [&](std::size_t i) { return i % 2 ? InputCommand{static_cast<std::uint8_t>(13 + i % 4), 0, 0, 0} : move(i / 2); }},
      {"codec requests back and forth", [](std::size_t i) { return InputCommand{t(InputCommandType::codec_request), static_cast<std::uint16_t>(i % 2), 0, 0}; }},
      {"quality presets back and forth", [](std::size_t i) { return InputCommand{t(InputCommandType::quality_preset), static_cast<std::uint16_t>(1 + i % 2), 0, 0}; }},
      {"lock requests", [](std::size_t) { return InputCommand{t(InputCommandType::system_action), 2, 0, 0}; }},
  };
  constexpr std::size_t kCommands = 1'000'000;
  std::uint16_t click_x = 30000;
  for (const Flood& flood : floods) {
    SCOPED_TRACE(flood.name);
    // The viewer end of a direct channel (a push receiver's input port), so
    // that what is written is what the agent has to read.
    platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    socklen_t length = sizeof a;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &length);
    LogCapture log;
    auto channel = InputChannel::start(context(log), {"127.0.0.1:" + std::to_string(ntohs(a.sin_port))}, std::nullopt,
                                       {12, 2000ms, 200ms});
    pollfd waiting{listener.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 10000), 1) << log.dump();
    platform::UniqueFd viewer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(viewer);

    std::string bytes;
    bytes.reserve((kCommands + 3) * desk_protocol::kInputCommandSize);
    click_x += 1000;  // a place of its own for each flood's click
    for (std::size_t i = 0; i < kCommands; ++i) {
      const auto b = desk_protocol::encode_input_command(flood.command(i));
      bytes.append(b.begin(), b.end());
    }
    for (const InputCommand& c : {InputCommand{t(InputCommandType::mouse_move), click_x, 50000, 0},
                                  InputCommand{t(InputCommandType::left_button), 1, 0, 0},
                                  InputCommand{t(InputCommandType::left_button), 0, 0, 0}}) {
      const auto b = desk_protocol::encode_input_command(c);
      bytes.append(b.begin(), b.end());
    }
    ASSERT_TRUE(side_channel::write_all(viewer.get(), std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                   120s));
    const auto written = Clock::now();
    const auto target = cap::normalized_to_desktop(click_x, 50000);
    ASSERT_TRUE(target);
    auto pressed = window.next({XCB_BUTTON_PRESS});
    ASSERT_TRUE(pressed) << log.dump().substr(0, 4000);
    const auto lag = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - written);
    // Well under a second on a quiet machine; the bound leaves room for a
    // sanitizer build on a busy one. Executed one by one, such floods held
    // the click back for tens of seconds.
    EXPECT_LT(lag, 5s) << "the click landed " << lag.count() << " ms after the flood was written";
    EXPECT_EQ(std::pair(pressed->x, pressed->y), std::pair(target->desktop_x, target->desktop_y));
    ASSERT_TRUE(window.next({XCB_BUTTON_RELEASE}));
    viewer.reset();
    EXPECT_TRUE(log.wait_for("输入通道（127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "）：对端关闭")) << log.dump().substr(0, 4000);
  }
}

// A key and the left button that the viewer holds down are let go however the
// connection ends: the viewer leaves, or the session ends the channel.
TEST_F(InputDesktop, WhatTheViewerHoldsIsReleasedWhenTheChannelEnds) {
  TestWindow window;
  const auto relay = support::SocketAddress{relay_address()};
  for (const bool viewer_leaves : {true, false}) {
    SCOPED_TRACE(viewer_leaves ? "the viewer leaves" : "the session ends the channel");
    const std::string room = viewer_leaves ? "room-held-1" : "room-held-2";
    LogCapture log;
    viewer_requests().input_closed = false;
    auto channel = start_channel(log, relay, room, "tk-held");
    ASSERT_TRUE(channel);
    FakeViewer viewer(room);
    ASSERT_TRUE(relay_said("paired input " + room));
    viewer.send({{t(InputCommandType::mouse_move), 30000, 30000, 0},
                 {t(InputCommandType::key), 0x41, 1, 0},
                 {t(InputCommandType::key), 0x10, 1, 0},
                 {t(InputCommandType::left_button), 1, 0, 0}});
    ASSERT_TRUE(window.wait_held(true)) << log.dump();
    if (viewer_leaves) {
      viewer.close();
      const auto deadline = Clock::now() + kLimit;
      while (!channel->finished() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    } else {
      channel.reset();
    }
    EXPECT_TRUE(window.wait_held(false)) << "keys " << window.held().first << " buttons " << window.held().second;
    EXPECT_TRUE(log.wait_for("输入通道结束：松开控制端还按着的 3 个键/鼠标键")) << log.dump();
  }
}

// On a German layout the punctuation keys type what that layout has at their
// place: ö, ä, ü, ß, and AltGr for the right Alt.
TEST_F(InputDesktop, PunctuationKeysTypeWhatTheDesktopsLayoutHasThere) {
  ASSERT_EQ(testing::run_program({"/usr/bin/setxkbmap", "de"}, kLimit).exit_code, 0);
  struct UsAgain {
    ~UsAgain() { testing::run_program({"/usr/bin/setxkbmap", "us"}, kLimit); }
  } us_again;
  TestWindow window;
  LogCapture log;
  viewer_requests().input_closed = false;
  const auto relay = support::SocketAddress{relay_address()};
  auto channel = start_channel(log, relay, "room-de", "tk-de");
  ASSERT_TRUE(channel);
  FakeViewer viewer("room-de");
  ASSERT_TRUE(relay_said("paired input room-de"));
  expect_keys(viewer, window, {{0xBA, 0xF6}, {0xDE, 0xE4}, {0xDB, 0xFC}, {0xBD, 0xDF}, {0xA5, 0xFE03}, {0x41, 0x61}});
  viewer.close();
  EXPECT_TRUE(log.wait_for("输入通道（中继）：对端关闭")) << log.dump();
  const auto deadline = Clock::now() + kLimit;
  while (!channel->finished() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
}

TEST_F(InputDesktop, RelayRefusalEndsTheChannelWithoutClosingInput) {
  ASSERT_EQ(control("fault room-refused input refuse@host"), "+OK\n");
  LogCapture log;
  viewer_requests().input_closed = false;
  const auto relay = support::SocketAddress{relay_address()};
  auto channel = InputChannel::start(context(log), relay, side_channel::RelayChannel{relay, "room-refused", std::nullopt, "input"},
                                     {12, 2000ms, 200ms});
  EXPECT_TRUE(log.wait_for("输入通道（中继）：中继拒绝 → -ERR（查一下房间名和令牌）")) << log.dump();
  EXPECT_TRUE(relay_said("hello host input room-refused \"DESK/1 room-refused host input\\n\""));
  const auto deadline = Clock::now() + kLimit;
  while (!channel->finished() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(channel->finished());
  EXPECT_FALSE(viewer_requests().input_closed.load());
}

TEST_F(InputDesktop, UnreachableRelayGivesUpAfterTwelveAttempts) {
  // A port that refuses: bound, never listening.
  platform::UniqueFd closed(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(closed.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t length = sizeof a;
  ::getsockname(closed.get(), reinterpret_cast<sockaddr*>(&a), &length);
  const support::SocketAddress nowhere{"127.0.0.1:" + std::to_string(ntohs(a.sin_port))};
  LogCapture log;
  auto channel = InputChannel::start(context(log), nowhere, side_channel::RelayChannel{nowhere, "r", std::nullopt, "input"},
                                     {12, 2000ms, 10ms});
  ASSERT_TRUE(log.wait_for("输入通道连不上中继 → 本轮只有画面，没有输入回传")) << log.dump();
  std::vector<std::string> failures;
  for (const auto& line : log.lines())
    if (line.starts_with("输入通道连中继 ")) failures.push_back(line.substr(0, line.find("：")));
  EXPECT_EQ(failures, (std::vector<std::string>{"输入通道连中继 " + nowhere.text + " 失败（第 1 次）",
                                                "输入通道连中继 " + nowhere.text + " 失败（第 5 次）",
                                                "输入通道连中继 " + nowhere.text + " 失败（第 9 次）"}));
}

TEST_F(InputDesktop, EndingTheChannelWakesItsBlockedRead) {
  LogCapture log;
  const auto relay = support::SocketAddress{relay_address()};
  auto channel = InputChannel::start(context(log), relay, side_channel::RelayChannel{relay, "room-alone", std::nullopt, "input"},
                                     {12, 2000ms, 200ms});
  ASSERT_TRUE(log.wait_for("输入通道已连中继 → " + relay.text + " 房间 room-alone")) << log.dump();
  ASSERT_TRUE(relay_said("hello host input room-alone \"DESK/1 room-alone host input\\n\""));
  const auto started = Clock::now();
  channel.reset();  // no viewer ever came: the read waits until this
  EXPECT_LT(Clock::now() - started, 5s);
}

TEST_F(InputDesktop, DirectChannelGoesToTheReceiverPortPlusOne) {
  EXPECT_EQ(input_address_of_receiver({"127.0.0.1:9100"})->text, "127.0.0.1:9101");
  EXPECT_EQ(input_address_of_receiver({"[::1]:65535"})->text, "[::1]:65535");
  EXPECT_EQ(InputChannel::start_direct("no-port-here"), nullptr);
}

}  // namespace
}  // namespace quenlo::input
