// The commands of this machine: local files, configuration transfer, wallpaper, start at logon, elevation and unattended access.
#pragma once

#include "bridge/command.h"

namespace corvix::system {

const bridge::CommandTable& commands();

}  // namespace corvix::system
