// The relay tunnel commands: devices_open_tunnel and devices_close_tunnel.
#pragma once

#include "bridge/command.h"

namespace corvix::tunnel {

const bridge::CommandTable& commands();

}  // namespace corvix::tunnel
