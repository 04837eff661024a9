// The keys that the input channel's Key command names: the virtual-key codes
// of a PC keyboard, one table for both programs. The viewer reads a pressed
// key's X symbol (or its place on the keyboard) as a virtual key; the agent
// types the X symbol of that virtual key (or presses the key at its place).
#pragma once

#include <cstdint>
#include <optional>

namespace desk_protocol {

enum class VirtualKey : std::uint16_t {
  backspace = 0x08,
  tab = 0x09,
  clear = 0x0C,
  enter = 0x0D,
  shift = 0x10,
  control = 0x11,
  alt = 0x12,
  pause = 0x13,
  caps_lock = 0x14,
  hangul = 0x15,
  hanja = 0x19,
  escape = 0x1B,
  convert = 0x1C,
  nonconvert = 0x1D,
  space = 0x20,
  page_up = 0x21,
  page_down = 0x22,
  end = 0x23,
  home = 0x24,
  left = 0x25,
  up = 0x26,
  right = 0x27,
  down = 0x28,
  print_screen = 0x2C,
  insert = 0x2D,
  del = 0x2E,
  digit_0 = 0x30,  // to digit_9 = 0x39
  a = 0x41,        // to z = 0x5A
  left_super = 0x5B,
  right_super = 0x5C,
  menu = 0x5D,
  numpad_0 = 0x60,  // to numpad_9 = 0x69
  numpad_multiply = 0x6A,
  numpad_add = 0x6B,
  numpad_separator = 0x6C,
  numpad_subtract = 0x6D,
  numpad_decimal = 0x6E,
  numpad_divide = 0x6F,
  f1 = 0x70,  // to f24 = 0x87
  f12 = 0x7B,
  num_lock = 0x90,
  scroll_lock = 0x91,
  left_shift = 0xA0,
  right_shift = 0xA1,
  left_control = 0xA2,
  right_control = 0xA3,
  left_alt = 0xA4,
  right_alt = 0xA5,  // AltGr where the layout has one
  // The typing block's punctuation, by the symbol a US layout has there.
  semicolon = 0xBA,
  equals = 0xBB,
  comma = 0xBC,
  minus = 0xBD,
  period = 0xBE,
  slash = 0xBF,
  grave = 0xC0,
  left_bracket = 0xDB,
  backslash = 0xDC,
  right_bracket = 0xDD,
  apostrophe = 0xDE,
  less_greater = 0xE2,  // beside left Shift on an ISO keyboard
  hiragana_katakana = 0xF2,
  zenkaku_hankaku = 0xF3,
};

constexpr std::uint16_t code_of(VirtualKey key) { return static_cast<std::uint16_t>(key); }

// The viewer: the virtual key of an X key symbol (the key's unshifted one, so
// Shift+1 and 1 are one key); none for a symbol without one.
std::optional<std::uint16_t> virtual_key_of_keysym(std::uint32_t keysym);

// The agent: the X key symbol it types for a virtual key; none for a code
// without a key. A key the viewer sends comes back from the symbol typed as
// the same virtual key; the left and right modifiers, which the viewer sends
// as Shift, Control and Alt, come back as those.
std::optional<std::uint32_t> keysym_of_virtual_key(std::uint16_t virtual_key);

// A place on a PC keyboard: its set 1 scan code, with the E0 prefix of the
// cursor block, right Alt and the like as `extended`.
struct KeyPosition {
  std::uint16_t scan_code = 0;
  bool extended = false;
  bool operator==(const KeyPosition&) const = default;
};

// The punctuation keys and right Alt name a place, not a symbol: the
// controlled side's layout decides what they type (ö on a German layout where
// a US one has ';'). Their place; none for the other codes.
std::optional<KeyPosition> position_of_virtual_key(std::uint16_t virtual_key);
// The other way: the virtual key of the punctuation key or right Alt at a place.
std::optional<std::uint16_t> virtual_key_at(KeyPosition position);
// A letter or digit key by its place on a US layout, for a key whose symbol
// has no virtual key (é, č).
std::optional<std::uint16_t> letter_or_digit_at(KeyPosition position);

}  // namespace desk_protocol
