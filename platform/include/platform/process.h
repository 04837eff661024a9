// Facts about this process, and programs started beside it.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

// Whether the process runs with administrator rights (on Linux: as root).
bool is_elevated();

// Starts the program (looked up in PATH) with exactly these arguments, no
// shell in between, and does not wait for it; it is reaped when it ends.
// Fails when the program cannot be started.
Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace platform
