// Starting a program whose standard streams are pipes of ours.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/pty.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace platform {

struct PipedCommand {
  std::string program;  // a path, run as given
  std::vector<std::string> arguments;
  std::vector<std::string> removed_variables;  // left out of this process's environment
  bool capture_output = false;                 // standard output a pipe; otherwise /dev/null
};

// Our ends of the child's pipes (close-on-exec) and the child, reaped by its
// one owner. `output` is empty when the output is not captured.
struct PipedProcess {
  std::shared_ptr<PtyChild> child;
  int pid = 0;
  UniqueFd input;
  UniqueFd output;
  UniqueFd errors;
};

// Starts the program in a session of its own with no descriptor of ours but
// the three pipe ends it reads and writes. Fails with the system's text.
Result<PipedProcess> start_piped(const PipedCommand& command);

}  // namespace platform
