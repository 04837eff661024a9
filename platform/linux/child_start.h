// The one way the Linux layer starts a program. In the child, before exec:
// a new session (led on the given terminal when there is one), no signal
// blocked or caught, the working folder, and every descriptor but 0-2 closed
// on exec, so a child never inherits a socket, pipe or terminal of ours.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace platform::detail {

struct ChildImage {
  std::string program;  // a path, run as given
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // NAME=value: the child's whole environment
  std::optional<std::string> cwd;        // none: this process's current folder
  int terminal = -1;  // a pseudo terminal's other side: the child's 0-2 and controlling terminal
};

// The started program's pid, once it has been executed; the caller reaps it.
// Fails with the system's text when the program could not be started.
Result<int> start_child(const ChildImage& image);

// This process's environment with the pairs set on top, in order; later pairs win.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overlay);

// `name` when it holds a "/", else the first executable file of that name in PATH.
Result<std::string> find_program(const std::string& name);

}  // namespace platform::detail
