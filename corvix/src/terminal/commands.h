// The terminal commands: create, write, resize and destroy a terminal, and the shell integration switch.
#pragma once

#include "bridge/command.h"

namespace corvix::terminal {

const bridge::CommandTable& commands();

}  // namespace corvix::terminal
