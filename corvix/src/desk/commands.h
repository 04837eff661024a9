// The remote-desktop commands: viewer sessions, screen hosting and the virtual display driver.
#pragma once

#include "bridge/command.h"

namespace corvix::desk {

const bridge::CommandTable& commands();

}  // namespace corvix::desk
