// The commands that the bridge answers itself: the program's version, quitting
// and the page's log lines.
#pragma once

#include "bridge/command.h"

namespace corvix::bridge {

const bridge::CommandTable& commands();

}  // namespace corvix::bridge
