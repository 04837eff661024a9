// The DeskHost role: one hosted session for the desktop program, with the
// relay, room and ticket it was given.
#pragma once

#include <functional>

#include "base/result.h"
#include "entry/command_line.h"

namespace quenlo::roles {

inline constexpr std::uint64_t kHostSecondsLow = 30;
inline constexpr std::uint64_t kHostSecondsHigh = 28800;

inline constexpr int kExitStoppedByUser = 77;

// Shows the being-controlled notice around a session; calling what it
// returns closes the notice. Empty: the session runs without a notice.
using NoticeStarter = std::function<std::function<void()>()>;

// The ticket already resolved; `ticket_on_command_line` when it stood there.
// Ends the process with kExitStoppedByUser when the local user or the
// viewer's leaving ended the session.
zembrik::Status run_desk_host(const entry::DeskHostArguments& host, bool ticket_on_command_line,
                              const NoticeStarter& notice = {});

}  // namespace quenlo::roles
