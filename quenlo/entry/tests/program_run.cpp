#include "entry/tests/program_run.h"

#include "tests/support/build_path.h"

namespace quenlo::testing {

ProgramRun run_quenlo(const std::vector<std::string>& arguments, std::chrono::seconds limit) {
  std::vector<std::string> command{zembrik::testing::build_path(QUENLO_BINARY)};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run_program(command, limit);
}

}  // namespace quenlo::testing
