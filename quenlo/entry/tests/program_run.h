// Runs the built quenlo with arguments and collects what it printed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace quenlo::testing {

using zembrik::testing::ProgramRun;
using zembrik::testing::run_program;

// The built quenlo with these arguments.
ProgramRun run_quenlo(const std::vector<std::string>& arguments, std::chrono::seconds limit = std::chrono::seconds(10));

}  // namespace quenlo::testing
