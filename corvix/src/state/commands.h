// The persisted state's commands: the workspace, per-tab command history and the host library's secrets.
#pragma once

#include "bridge/command.h"

namespace corvix::state {

const bridge::CommandTable& commands();

}  // namespace corvix::state
