// On/off values of the agent's switch files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenlo::session {

// "1", "on", "yes", "true" or "0", "no", "off", "false", in any case.
std::optional<bool> parse_switch(std::string_view value);

// ASCII letters in lower case, other bytes unchanged.
std::string lower_ascii(std::string_view text);

}  // namespace quenlo::session
