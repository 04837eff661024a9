#include "window/input_command.h"

namespace corvix::viewer {

std::array<std::uint8_t, 8> encode(const InputCommand& command) {
  const auto low = [](std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
  const auto high = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
  return {kInputSync,       static_cast<std::uint8_t>(command.type),
          low(command.a),   high(command.a),
          low(command.b),   high(command.b),
          low(command.c),   high(command.c)};
}

}  // namespace corvix::viewer
