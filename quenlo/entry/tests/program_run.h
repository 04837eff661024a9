// Runs the built quenlo with arguments and collects what it printed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace quenlo::testing {

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs command[0] (a path) with the rest as its arguments; kills it when it has
// not ended within `limit` (exit code -1).
ProgramRun run_program(const std::vector<std::string>& command, std::chrono::seconds limit = std::chrono::seconds(10));

// The built quenlo with these arguments.
ProgramRun run_quenlo(const std::vector<std::string>& arguments, std::chrono::seconds limit = std::chrono::seconds(10));

}  // namespace quenlo::testing
