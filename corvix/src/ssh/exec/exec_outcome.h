// What a collected run means to the commands that show it: a run succeeded
// only when it ended by itself with status 0. A signal or a missing exit
// status is a failure, whatever the output.
#pragma once

#include <chrono>
#include <string>

#include "core/base.h"
#include "ssh/exec/exec_collect.h"

namespace corvix::ssh {

// One ssh_exec run: the user's own command, so a generous cap.
inline constexpr ExecLimits kExecLimits{16u << 20, std::chrono::minutes(10)};
// Each host of a batch: up to eight run at once.
inline constexpr ExecLimits kBatchExecLimits{4u << 20, std::chrono::minutes(10)};

// Empty when the run ended normally; otherwise why it counts as no success
// ("Remote command ended by signal KILL", "Remote command ended without an exit status").
std::string abnormal_end(const ExecOutput& output);

// The standard output of a run that exited 0, else "Remote command failed
// with exit status N[: trimmed standard error]" or the abnormal end.
Result<std::string> exec_output_or_error(const ExecOutput& output);

}  // namespace corvix::ssh
