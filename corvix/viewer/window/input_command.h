// The 8-byte command of the input channel: the sync byte 0xA5, a type, then
// three 16-bit little-endian values.
#pragma once

#include <array>
#include <cstdint>

namespace corvix::viewer {

enum class InputType : std::uint8_t {
  move = 1,
  left_button = 2,
  right_button = 3,
  key = 4,
  wheel = 5,
  keyframe_request = 7,
  quality = 8,
  phone_action = 10,
};

struct InputCommand {
  InputType type = InputType::move;
  std::uint16_t a = 0;
  std::uint16_t b = 0;
  std::uint16_t c = 0;

  bool operator==(const InputCommand&) const = default;
};

inline constexpr std::uint8_t kInputSync = 0xA5;

std::array<std::uint8_t, 8> encode(const InputCommand& command);

}  // namespace corvix::viewer
