#include "platform/key_injection.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <mutex>
#include <optional>

#include "xcb_reply.h"

namespace platform {

namespace {

// X key codes are the kernel's input codes plus 8. Those follow the set 1 scan
// codes from 1 to 88; the extended keys have codes of their own.
constexpr std::uint8_t kX11Offset = 8;
constexpr std::uint16_t kLastPlainScanCode = 0x58;

std::optional<std::uint8_t> input_code(ScanKey key) {
  if (!key.extended) {
    if (key.scan_code == 0 || key.scan_code > kLastPlainScanCode) return std::nullopt;
    return static_cast<std::uint8_t>(key.scan_code);
  }
  switch (key.scan_code) {
    case 0x1C: return 96;   // keypad Enter
    case 0x35: return 98;   // keypad Divide
    case 0x37:
    case 0x54: return 99;   // Print Screen (SysRq)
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
  std::mutex mutex;
  xcb_connection_t* xcb = nullptr;
  ~Connection() {
    if (xcb) xcb_disconnect(xcb);
  }
};

KeyInjection::KeyInjection(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
KeyInjection::~KeyInjection() = default;

Result<std::unique_ptr<KeyInjection>> KeyInjection::open() {
  auto c = std::make_unique<Connection>();
  c->xcb = xcb_connect(nullptr, nullptr);
  if (!c->xcb || xcb_connection_has_error(c->xcb)) return Error{"cannot connect to the X server (DISPLAY)"};
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c->xcb, &xcb_test_id);
  if (!xtest || !xtest->present) return Error{"the X server lacks the XTEST extension"};
  return std::unique_ptr<KeyInjection>(new KeyInjection(std::move(c)));
}

Status KeyInjection::press_and_release(ScanKey key) {
  const auto code = input_code(key);
  if (!code) return Error{"no such key on the keyboard"};
  const std::uint8_t keycode = static_cast<std::uint8_t>(*code + kX11Offset);
  std::lock_guard lock(connection_->mutex);
  xcb_connection_t* c = connection_->xcb;
  for (const std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE})
    xcb_test_fake_input(c, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  // A round trip: the server has handled both once it answers.
  XcbReply focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  if (!focus || xcb_connection_has_error(c)) return Error{"the X server connection failed"};
  return {};
}

}  // namespace platform
