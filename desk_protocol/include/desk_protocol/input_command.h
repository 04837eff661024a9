// The 8-byte input commands of the input channel, one encoding for the viewer
// that writes them and the agent that reads them: 0xA5, a type byte and three
// u16 fields, little-endian. Type 10 is set_resolution: there is no phone
// action in this protocol.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace desk_protocol {

inline constexpr std::uint8_t kInputSync = 0xA5;
inline constexpr std::size_t kInputCommandSize = 8;

enum class InputCommandType : std::uint8_t {
  mouse_move = 1,
  left_button = 2,
  right_button = 3,
  key = 4,
  wheel = 5,
  cursor_mode = 6,
  keyframe_request = 7,
  quality_preset = 8,
  display_area = 9,
  set_resolution = 10,
  codec_request = 11,
  system_action = 12,
};

struct InputCommand {
  std::uint8_t type = 0;  // an InputCommandType, or a value nobody knows
  std::uint16_t a = 0;
  std::uint16_t b = 0;
  std::uint16_t c = 0;
  bool operator==(const InputCommand&) const = default;
};

constexpr InputCommand input_command(InputCommandType type, std::uint16_t a = 0, std::uint16_t b = 0,
                                     std::uint16_t c = 0) {
  return {static_cast<std::uint8_t>(type), a, b, c};
}

std::array<std::uint8_t, kInputCommandSize> encode_input_command(const InputCommand& command);
// The sync byte is not looked at.
InputCommand decode_input_command(std::span<const std::uint8_t, kInputCommandSize> bytes);

}  // namespace desk_protocol
