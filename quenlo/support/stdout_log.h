// The DeskAgent's and DeskHost's standard output and standard error: one file
// in the agent's folder that both roles share.
#pragma once

#include <string_view>

namespace quenlo::support {

inline constexpr std::string_view kAgentStdoutLog = "_proto_agent.stdout.log";

// Makes kAgentStdoutLog (appended to, created when missing) this process's
// standard output and then its standard error. Any failure leaves them as
// they were.
void redirect_stdout_to_log();

}  // namespace quenlo::support
