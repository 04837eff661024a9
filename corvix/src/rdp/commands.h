// The RDP tab commands: the outside client's window in the tab.
#pragma once

#include "bridge/command.h"

namespace corvix::rdp {

const bridge::CommandTable& commands();

}  // namespace corvix::rdp
