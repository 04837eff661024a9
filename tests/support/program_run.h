// Runs a program with arguments, never through a shell, and collects what it
// printed; the child is always reaped.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zembrik::testing {

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
  bool ok() const { return exit_code == 0; }
};

// Runs command[0] (a path) with the rest as its arguments; kills it when it has
// not ended within `limit` (exit code -1).
ProgramRun run_program(const std::vector<std::string>& command, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace zembrik::testing
