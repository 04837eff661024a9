// The agent's entry: runs the action the command line chooses and turns its
// outcome into the process's exit code.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace quenlo::entry {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitDeskHostUsage = 2;

// `out` and `err` stand for standard output and standard error.
int run_entry(std::span<const std::string> arguments, std::ostream& out, std::ostream& err);

}  // namespace quenlo::entry
