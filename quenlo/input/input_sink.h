// Where the executor's pointer and keyboard input goes: the desktop through
// the platform's injection layer, or a recorder in tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "base/result.h"
#include "platform/key_injection.h"

namespace quenlo::input {

class InputSink {
 public:
  virtual ~InputSink() = default;
  virtual bool move_to(std::int32_t x, std::int32_t y) = 0;  // desktop pixels
  virtual bool button(std::uint8_t button, bool down) = 0;   // 1 left, 3 right, 4/5 wheel
  virtual bool key(std::uint32_t keysym, bool down) = 0;
  virtual bool key_at(platform::ScanKey key, bool down) = 0;  // by position
  virtual std::optional<std::pair<std::int32_t, std::int32_t>> pointer_position() = 0;
  virtual std::pair<std::int32_t, std::int32_t> desktop_size() = 0;
};

// The desktop of DISPLAY, through XTest.
class DesktopSink final : public InputSink {
 public:
  static zembrik::Result<std::unique_ptr<DesktopSink>> open();
  ~DesktopSink() override;
  bool move_to(std::int32_t x, std::int32_t y) override;
  bool button(std::uint8_t button, bool down) override;
  bool key(std::uint32_t keysym, bool down) override;
  bool key_at(platform::ScanKey key, bool down) override;
  std::optional<std::pair<std::int32_t, std::int32_t>> pointer_position() override;
  std::pair<std::int32_t, std::int32_t> desktop_size() override;
  // Releases the keys and buttons that this sink pressed and that are still
  // down; how many. The sink's end does so too.
  std::size_t release_held();

 private:
  explicit DesktopSink(std::unique_ptr<platform::KeyInjection> injection);
  std::unique_ptr<platform::KeyInjection> injection_;
};

}  // namespace quenlo::input
