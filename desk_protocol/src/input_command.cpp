#include "desk_protocol/input_command.h"

namespace desk_protocol {

namespace {

std::uint16_t read_u16_le(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

std::array<std::uint8_t, kInputCommandSize> encode_input_command(const InputCommand& command) {
  std::array<std::uint8_t, kInputCommandSize> bytes{kInputSync, command.type};
  std::size_t at = 2;
  for (const std::uint16_t field : {command.a, command.b, command.c}) {
    bytes[at++] = static_cast<std::uint8_t>(field);
    bytes[at++] = static_cast<std::uint8_t>(field >> 8);
  }
  return bytes;
}

InputCommand decode_input_command(std::span<const std::uint8_t, kInputCommandSize> bytes) {
  return {bytes[1], read_u16_le(&bytes[2]), read_u16_le(&bytes[4]), read_u16_le(&bytes[6])};
}

}  // namespace desk_protocol
