// Key presses made on the desktop as if typed on its keyboard; they reach the
// window that holds the keyboard focus. Keys are named by position, as PC
// keyboards report them (set 1 scan codes), so that callers need no layout.
#pragma once

#include <cstdint>
#include <memory>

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
  ~KeyInjection();

  // Presses and releases the key; fails for a key the keyboard has not. Once it
  // returns, the display has taken both.
  Status press_and_release(ScanKey key);

 private:
  struct Connection;
  explicit KeyInjection(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace platform
