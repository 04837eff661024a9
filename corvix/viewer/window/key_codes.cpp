#include "window/key_codes.h"

#include "desk_protocol/virtual_keys.h"

namespace corvix::viewer {
namespace {

// X key codes are the kernel's input codes plus 8. Those are the set 1 scan
// codes of the typing block (1 to 88); right Alt is input code 100, E0 38.
constexpr std::uint32_t kX11Offset = 8;
constexpr std::uint32_t kLastPlainScanCode = 0x58;
constexpr std::uint32_t kRightAltInputCode = 100;

std::optional<desk_protocol::KeyPosition> position_of_keycode(std::uint32_t keycode) {
  if (keycode <= kX11Offset) return std::nullopt;
  const std::uint32_t input = keycode - kX11Offset;
  if (input <= kLastPlainScanCode) return desk_protocol::KeyPosition{static_cast<std::uint16_t>(input), false};
  if (input == kRightAltInputCode) return desk_protocol::KeyPosition{0x38, true};
  return std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> virtual_key_of_key(std::uint32_t keysym, std::uint32_t keycode) {
  const auto position = position_of_keycode(keycode);
  if (position)
    if (const auto by_place = desk_protocol::virtual_key_at(*position)) return by_place;
  if (const auto by_symbol = desk_protocol::virtual_key_of_keysym(keysym)) return by_symbol;
  if (position) return desk_protocol::letter_or_digit_at(*position);
  return std::nullopt;
}

}  // namespace corvix::viewer
