// Opening a web link in the user's browser.
#pragma once

#include <string>
#include <string_view>

#include "core/base.h"

namespace corvix::system {

// The link itself when it is an absolute http or https address with a host
// and no white space or control characters; otherwise an error.
Result<std::string> checked_web_link(std::string_view url);

// Hands a checked link to xdg-open as its one argument; not waited for.
Status open_web_link(std::string_view url);

}  // namespace corvix::system
