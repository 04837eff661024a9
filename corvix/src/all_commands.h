// Every area's commands in the one table that both hosts dispatch to.
#pragma once

#include "bridge/registry.h"

namespace corvix {

const bridge::CommandRegistry& all_commands();

}  // namespace corvix
