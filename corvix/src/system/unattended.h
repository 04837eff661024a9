// unattended.json in the data directory: the unattended-access switch and the
// state of its last attempt.
#pragma once

#include "system/records.h"

namespace corvix {

// The state from the file; the default state when it is missing or unreadable.
UnattendedState load_unattended_state();
// Writes the state (pretty JSON); failures are logged.
void save_unattended_state(const UnattendedState& state);

}  // namespace corvix
