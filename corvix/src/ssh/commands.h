// The SSH commands: remote exec and batch exec, diagnosis, sign-in prompts and the ~/.ssh/config import.
#pragma once

#include "bridge/command.h"

namespace corvix::ssh {

const bridge::CommandTable& commands();

}  // namespace corvix::ssh
