#include "entry/tests/program_run.h"

namespace quenlo::testing {

ProgramRun run_quenlo(const std::vector<std::string>& arguments, std::chrono::seconds limit) {
  std::vector<std::string> command{QUENLO_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run_program(command, limit);
}

}  // namespace quenlo::testing
