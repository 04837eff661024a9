// The browser key codes (KeyboardEvent.code) that the typing heal replays,
// as keyboard positions.
#pragma once

#include <optional>
#include <string_view>

#include "platform/key_injection.h"

namespace corvix::rdp {

// None for codes the heal does not replay: modifiers, F13 and up, media keys, ...
std::optional<platform::ScanKey> heal_key(std::string_view code);

}  // namespace corvix::rdp
