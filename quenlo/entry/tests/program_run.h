// Runs the built quenlo with arguments and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace quenlo::testing {

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Kills the program when it has not ended within ten seconds (exit code -1).
ProgramRun run_quenlo(const std::vector<std::string>& arguments);

}  // namespace quenlo::testing
