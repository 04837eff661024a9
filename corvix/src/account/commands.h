// The account commands: sign-in, sync, devices and relay tunnels, updates, announcements and usage reports.
#pragma once

#include "bridge/command.h"

namespace corvix::account {

const bridge::CommandTable& commands();

}  // namespace corvix::account
