// The devices commands: this machine's registration and status, device
// management, access control, remote-desktop sessions, unattended access of
// any device and assistance requests.
#pragma once

#include "bridge/command.h"

namespace corvix::devices {

const bridge::CommandTable& commands();

}  // namespace corvix::devices
