// The terminal commands and the capture commands of local terminals: session
// logs, recordings and their files, expect rules.
#pragma once

#include "bridge/commands.h"

namespace corvix::bridge::bodies {

Result<std::string> terminal_create(App&, const Args&);
Result<std::string> terminal_write(App&, const Args&);
Result<std::string> terminal_resize(App&, const Args&);
Result<std::string> terminal_destroy(App&, const Args&);

}  // namespace corvix::bridge::bodies
