// X11 key symbols to the virtual-key codes that the agent's input channel
// expects. The symbol is the key's unshifted one, so Shift+1 and 1 are one key.
#pragma once

#include <cstdint>
#include <optional>

namespace corvix::viewer {

inline constexpr std::uint16_t kVkEscape = 0x1B;
inline constexpr std::uint16_t kVkF12 = 0x7B;

// None for a symbol without a virtual key (the key is not forwarded).
std::optional<std::uint16_t> virtual_key_for(std::uint32_t keysym);

// The virtual key of a pressed key: the punctuation keys and AltGr by their
// place on the keyboard (the code a US layout gives that place), so that the
// controlled side's layout decides what they type (ä, ö, ü on a German one);
// the others by their unshifted symbol; a letter the protocol has no code
// for (é, č) by its place as well. None when neither names the key.
std::optional<std::uint16_t> virtual_key_of_key(std::uint32_t keysym, std::uint32_t keycode);

}  // namespace corvix::viewer
