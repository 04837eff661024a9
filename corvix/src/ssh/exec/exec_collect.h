// One command on a fresh exec channel of a connection, beside the shell and
// any other channel: what it printed and how it ended. A non-zero status is no
// failure here; callers decide what it means. Standard input is closed at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/base.h"
#include "ssh/connection/ssh_connection.h"

namespace corvix::ssh {

struct ExecOutput {
  std::string stdout_text;  // UTF-8, every invalid sequence replaced by U+FFFD
  std::string stderr_text;  // the same; at most SshConnection::kErrorsLimit bytes of it
  std::optional<int> exit_status;
  std::string signal;  // the signal that ended it, if one did

  // Ended by itself with an exit status and no signal.
  bool ended_normally() const { return exit_status && signal.empty(); }
};

struct ExecLimits {
  std::size_t output_limit = 16 << 20;  // standard output, in bytes
  std::chrono::milliseconds time_limit = std::chrono::minutes(10);
};

Result<ExecOutput> ssh_exec_collect(SshConnection& connection, const std::string& command,
                                    const ExecLimits& limits = {});

struct TimedExec {
  Result<ExecOutput> result;
  std::uint64_t elapsed_ms = 0;
};

TimedExec ssh_exec_timed(SshConnection& connection, const std::string& command, const ExecLimits& limits = {});

}  // namespace corvix::ssh
