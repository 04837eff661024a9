// unattended.json in the data directory: the unattended-access switch and the
// state of its last attempt. Every save and every load-change-save holds the
// file's one lock (threads and processes alike); writes are atomic, mode 0600.
#pragma once

#include <cstdint>
#include <functional>

#include "core/base.h"
#include "system/records.h"

namespace corvix {

inline constexpr std::uint64_t kUnattendedRetryMs = 3'600'000;

// The state from the file; the default state when it is missing or unreadable.
UnattendedState load_unattended_state();
// Replaces the file with the state.
Status save_unattended_state(const UnattendedState& state);
// Loads, changes and saves under the lock; the changed state, or the failure
// to write it.
Result<UnattendedState> update_unattended_state(const std::function<void(UnattendedState&)>& change);

// The failed attempt at `now_ms`: not done, the message, a retry an hour later.
Result<UnattendedState> record_unattended_failure(const std::string& message, std::uint64_t now_ms);
// Remote Desktop was switched on: done, no error, no wait.
Result<UnattendedState> record_unattended_success();

}  // namespace corvix
