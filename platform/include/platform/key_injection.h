// Key presses and pointer actions made on the desktop as if done on its
// keyboard and mouse; keys reach the window that holds the keyboard focus.
// Keys are named by position, as PC keyboards report them (set 1 scan codes),
// so that callers need no layout, or by the symbol they type in the desktop's
// current keyboard map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/result.h"

namespace platform {

struct ScanKey {
  std::uint16_t scan_code = 0;
  bool extended = false;  // the E0 prefix of the cursor block, keypad Enter and Divide, ...
  bool operator==(const ScanKey&) const = default;
};

class KeyInjection {
 public:
  // Connects to the desktop's display; fails with a text when there is none or
  // it cannot take made-up input.
  static Result<std::unique_ptr<KeyInjection>> open();
  // Releases what it still holds down (release_held).
  ~KeyInjection();

  // Presses and releases the key; fails for a key the keyboard has not. Once it
  // returns, the display has taken both.
  Status press_and_release(ScanKey key);

  // Presses or releases the key at that position; fails for a key the
  // keyboard has not.
  Status key_at(ScanKey key, bool down);

  // Presses or releases the first key that types the X keysym in the current
  // keyboard map. A symbol that no key types is bound to a key code without
  // symbols for the press, until release_held; fails when none is free.
  Status key_symbol(std::uint32_t keysym, bool down);

  // Moves the pointer to a position of the desktop (root window pixels).
  Status move_pointer(std::int32_t x, std::int32_t y);
  // Presses or releases pointer button 1 (left) to 7; 4 and 5 turn the wheel
  // up and down by one step.
  Status pointer_button(std::uint8_t button, bool down);
  // Where the pointer is, in desktop pixels.
  Result<std::pair<std::int32_t, std::int32_t>> pointer_position();
  // The desktop's size in pixels.
  std::pair<std::int32_t, std::int32_t> desktop_size() const;

  // Releases every key and pointer button pressed through this connection
  // and not yet released, and unbinds the key codes that key_symbol bound;
  // the number of keys and buttons released.
  std::size_t release_held();

 private:
  struct Connection;
  explicit KeyInjection(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace platform
