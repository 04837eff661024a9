// Starting programs that run on by themselves.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

// Starts `program` (looked up on PATH when it has no "/") with `arguments`
// as its argument vector, never through a shell, in a session of its own,
// with no descriptor of ours but 0-2. The process is not waited for; it is
// reaped when it ends. Fails with the system's error text when it cannot be
// started.
Status spawn_detached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace platform
