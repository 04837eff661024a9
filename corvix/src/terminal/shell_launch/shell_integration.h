// The prompt-integration switch: shell-integration.flag in the data directory
// holds "1" or "0"; a missing or unreadable file means on.
#pragma once

#include "core/base.h"

namespace corvix {

bool shell_integration_enabled();

// Writes "1" or "0"; the file is never deleted.
Status set_shell_integration(bool enabled);

}  // namespace corvix
