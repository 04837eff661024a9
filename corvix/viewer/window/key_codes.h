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

}  // namespace corvix::viewer
