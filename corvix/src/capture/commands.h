// The capture commands: session logs, recordings and their files, expect rules.
#pragma once

#include "bridge/command.h"

namespace corvix::capture {

const bridge::CommandTable& commands();

}  // namespace corvix::capture
