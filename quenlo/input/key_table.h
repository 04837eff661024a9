// The viewer names keys by their Windows virtual-key codes; the desktop types
// X keysyms. The table maps one to the other for the keys of a PC keyboard.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/key_injection.h"

namespace quenlo::input {

// The keysym of a virtual-key code; none for a code without a key here.
std::optional<std::uint32_t> keysym_of_virtual_key(std::uint16_t virtual_key);

// The punctuation keys and AltGr name a position on the keyboard, not a
// symbol: the desktop's own layout decides what the key types (ö on a German
// layout where a US one has ';'). None for the other codes.
std::optional<platform::ScanKey> position_of_virtual_key(std::uint16_t virtual_key);

}  // namespace quenlo::input
