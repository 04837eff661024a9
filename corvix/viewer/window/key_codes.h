// The virtual key of a key pressed in the viewer's window, from its X symbol
// and key code, through the input channel's key table.
#pragma once

#include <cstdint>
#include <optional>

namespace corvix::viewer {

// The virtual key of a pressed key: the punctuation keys and AltGr by their
// place on the keyboard (the code a US layout gives that place), so that the
// controlled side's layout decides what they type (ä, ö, ü on a German one);
// the others by their unshifted symbol; a letter the protocol has no code
// for (é, č) by its place as well. None when neither names the key.
std::optional<std::uint16_t> virtual_key_of_key(std::uint32_t keysym, std::uint32_t keycode);

}  // namespace corvix::viewer
