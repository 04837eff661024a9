#include "platform/key_injection.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/x11_connection.h"

namespace platform {

namespace {

// X key codes are the kernel's input codes plus 8. Those follow the set 1 scan
// codes from 1 to 88; the extended keys have codes of their own.
constexpr std::uint8_t kX11Offset = 8;
constexpr std::uint16_t kLastPlainScanCode = 0x58;
// How long a request's answer may take; a server that has gone answers at
// once with the broken connection.
constexpr auto kInputAnswerLimit = std::chrono::seconds(5);

std::optional<std::uint8_t> input_code(ScanKey key) {
  if (!key.extended) {
    if (key.scan_code == 0 || key.scan_code > kLastPlainScanCode) return std::nullopt;
    return static_cast<std::uint8_t>(key.scan_code);
  }
  switch (key.scan_code) {
    case 0x1C: return 96;   // keypad Enter
    case 0x1D: return 97;   // right Control
    case 0x35: return 98;   // keypad Divide
    case 0x37:
    case 0x54: return 99;   // Print Screen (SysRq)
    case 0x38: return 100;  // right Alt (AltGr)
    case 0x45: return 119;  // Pause
    case 0x47: return 102;  // Home
    case 0x48: return 103;  // Up
    case 0x49: return 104;  // Page Up
    case 0x4B: return 105;  // Left
    case 0x4D: return 106;  // Right
    case 0x4F: return 107;  // End
    case 0x50: return 108;  // Down
    case 0x51: return 109;  // Page Down
    case 0x52: return 110;  // Insert
    case 0x53: return 111;  // Delete
    case 0x5D: return 127;  // Menu
    default: return std::nullopt;
  }
}

}  // namespace

struct KeyInjection::Connection {
  explicit Connection(X11Connection connection) : x11(std::move(connection)), xcb(x11.get()) {}

  std::mutex mutex;
  X11Connection x11;
  xcb_connection_t* xcb;
  xcb_window_t root = XCB_NONE;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // What this connection holds down, to be released however it ends.
  std::bitset<256> keys_down;
  std::bitset<8> buttons_down;
  // Key codes without symbols that key_symbol bound to one.
  std::vector<std::uint8_t> bound;

  // Sends one made-up event and waits until the server has handled it.
  Status fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
    xcb_test_fake_input(xcb, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root : XCB_NONE, x, y, 0);
    note(type, detail);
    return round_trip();
  }
  void note(std::uint8_t type, std::uint8_t detail) {
    switch (type) {
      case XCB_KEY_PRESS: keys_down.set(detail); break;
      case XCB_KEY_RELEASE: keys_down.reset(detail); break;
      case XCB_BUTTON_PRESS: if (detail < buttons_down.size()) buttons_down.set(detail); break;
      case XCB_BUTTON_RELEASE: if (detail < buttons_down.size()) buttons_down.reset(detail); break;
      default: break;
    }
  }
  // The server has handled every request before it answers.
  Status round_trip() {
    const auto focus = x11.reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(xcb).sequence, "input focus",
                                                              kInputAnswerLimit);
    if (!focus || xcb_connection_has_error(xcb)) return Error{"the X server connection failed"};
    return {};
  }
  // The first key code whose map entry holds the keysym (or, for 0, holds no
  // symbol at all), looked up afresh so that a changed keyboard map counts.
  std::optional<std::uint8_t> keycode_of(std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(xcb);
    const std::uint8_t first = setup->min_keycode;
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
    const auto answer = x11.reply<xcb_get_keyboard_mapping_reply_t>(
        xcb_get_keyboard_mapping(xcb, first, count).sequence, "keyboard map", kInputAnswerLimit);
    if (!answer) return std::nullopt;
    const auto& map = answer.value();
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per_code = map->keysyms_per_keycode;
    for (int code = 0; code < count; ++code) {
      const xcb_keysym_t* row = syms + code * per_code;
      if (keysym == 0 ? std::all_of(row, row + per_code, [](xcb_keysym_t s) { return s == 0; })
                      : std::find(row, row + per_code, keysym) != row + per_code)
        return static_cast<std::uint8_t>(first + code);
    }
    return std::nullopt;
  }
  // Binds a key code without symbols to the keysym, as a keyboard that had
  // the key would have it.
  std::optional<std::uint8_t> bind_free_keycode(std::uint32_t keysym) {
    const auto free = keycode_of(0);
    if (!free) return std::nullopt;
    const xcb_keysym_t syms[] = {keysym, keysym};
    xcb_change_keyboard_mapping(xcb, 1, *free, 2, syms);
    bound.push_back(*free);
    return free;
  }
  std::size_t release_held() {
    std::size_t released = 0;
    for (std::size_t code = 0; code < keys_down.size(); ++code)
      if (keys_down.test(code)) {
        xcb_test_fake_input(xcb, XCB_KEY_RELEASE, static_cast<std::uint8_t>(code), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        ++released;
      }
    for (std::size_t button = 0; button < buttons_down.size(); ++button)
      if (buttons_down.test(button)) {
        xcb_test_fake_input(xcb, XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0,
                            0, 0);
        ++released;
      }
    keys_down.reset();
    buttons_down.reset();
    const xcb_keysym_t none[] = {0, 0};
    for (const std::uint8_t code : bound) xcb_change_keyboard_mapping(xcb, 1, code, 2, none);
    bound.clear();
    (void)round_trip();
    return released;
  }
};

KeyInjection::KeyInjection(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
KeyInjection::~KeyInjection() { release_held(); }

std::size_t KeyInjection::release_held() {
  std::lock_guard lock(connection_->mutex);
  return connection_->release_held();
}

Result<std::unique_ptr<KeyInjection>> KeyInjection::open() {
  auto connected = X11Connection::open();
  if (!connected) return Error{"cannot connect to the X server (DISPLAY)"};
  auto c = std::make_unique<Connection>(std::move(connected).value());
  if (!c->x11.extension(&xcb_test_id)) return Error{"the X server lacks the XTEST extension"};
  const xcb_screen_t& screen = c->x11.screen();
  c->root = screen.root;
  c->width = screen.width_in_pixels;
  c->height = screen.height_in_pixels;
  return std::unique_ptr<KeyInjection>(new KeyInjection(std::move(c)));
}

Status KeyInjection::press_and_release(ScanKey key) {
  const auto code = input_code(key);
  if (!code) return Error{"no such key on the keyboard"};
  const std::uint8_t keycode = static_cast<std::uint8_t>(*code + kX11Offset);
  std::lock_guard lock(connection_->mutex);
  xcb_connection_t* c = connection_->xcb;
  for (const std::uint8_t type : {std::uint8_t{XCB_KEY_PRESS}, std::uint8_t{XCB_KEY_RELEASE}})
    xcb_test_fake_input(c, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  connection_->keys_down.reset(keycode);
  return connection_->round_trip();
}

Status KeyInjection::key_at(ScanKey key, bool down) {
  const auto code = input_code(key);
  if (!code) return Error{"no such key on the keyboard"};
  std::lock_guard lock(connection_->mutex);
  return connection_->fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, static_cast<std::uint8_t>(*code + kX11Offset));
}

Status KeyInjection::key_symbol(std::uint32_t keysym, bool down) {
  std::lock_guard lock(connection_->mutex);
  auto keycode = connection_->keycode_of(keysym);
  if (!keycode && down) keycode = connection_->bind_free_keycode(keysym);
  if (!keycode) return Error{"no key types that symbol in the keyboard map"};
  return connection_->fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, *keycode);
}

Status KeyInjection::move_pointer(std::int32_t x, std::int32_t y) {
  const auto clamp16 = [](std::int32_t v) { return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767)); };
  std::lock_guard lock(connection_->mutex);
  return connection_->fake(XCB_MOTION_NOTIFY, 0, clamp16(x), clamp16(y));
}

Status KeyInjection::pointer_button(std::uint8_t button, bool down) {
  if (button < 1 || button > 7) return Error{"no such pointer button"};
  std::lock_guard lock(connection_->mutex);
  return connection_->fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button);
}

Result<std::pair<std::int32_t, std::int32_t>> KeyInjection::pointer_position() {
  std::lock_guard lock(connection_->mutex);
  xcb_connection_t* c = connection_->xcb;
  const auto pointer = connection_->x11.reply<xcb_query_pointer_reply_t>(
      xcb_query_pointer(c, connection_->root).sequence, "pointer", kInputAnswerLimit);
  if (!pointer) return Error{"the pointer position cannot be read"};
  return std::pair<std::int32_t, std::int32_t>{pointer.value()->root_x, pointer.value()->root_y};
}

std::pair<std::int32_t, std::int32_t> KeyInjection::desktop_size() const {
  return {connection_->width, connection_->height};
}

}  // namespace platform
