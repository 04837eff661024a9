// What system the program runs on, for the start-up log.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The distribution named by an os-release text: PRETTY_NAME, else NAME and
// VERSION; quotes and backslash escapes removed. Empty when it names none.
std::string distribution_name(std::string_view os_release);

// "<distribution>, <kernel name> <kernel release>", e.g.
// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"; a part that cannot
// be read is left out, "unknown system" when both are.
std::string os_description();

}  // namespace platform
