// The DeskHost role: one hosted session for the desktop program, with the
// relay, room and ticket it was given.
#pragma once

#include "base/result.h"
#include "roles/role_options.h"
#include "roles/session_parts.h"

namespace quenlo::roles {

inline constexpr std::uint64_t kHostSecondsLow = 30;
inline constexpr std::uint64_t kHostSecondsHigh = 28800;

inline constexpr int kExitStoppedByUser = 77;

// The ticket already resolved; `ticket_on_command_line` when it stood there.
// Ends the process with kExitStoppedByUser when the local user or the
// viewer's leaving ended the session; an error when the X server went away
// under it.
zembrik::Status run_desk_host(const DeskHostOptions& host, bool ticket_on_command_line,
                              const SessionParts& parts = {});

}  // namespace quenlo::roles
