#include "desk_protocol/input_command.h"

#include <gtest/gtest.h>

namespace desk_protocol {
namespace {

TEST(InputCommand, RoundTripsLittleEndianFields) {
  const InputCommand wheel{static_cast<std::uint8_t>(InputCommandType::wheel), 0xFF88, 0x0102, 0};
  const auto bytes = encode_input_command(wheel);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{0xA5, 5, 0x88, 0xFF, 0x02, 0x01, 0, 0}));
  EXPECT_EQ(decode_input_command(bytes), wheel);
  const std::array<std::uint8_t, 8> unknown{0x00, 200, 1, 0, 2, 0, 3, 0};  // sync not looked at
  EXPECT_EQ(decode_input_command(unknown), (InputCommand{200, 1, 2, 3}));
}

}  // namespace
}  // namespace desk_protocol
