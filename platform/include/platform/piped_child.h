// Starting a program whose standard streams are pipes of ours.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pty.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace platform {

// The user a child runs as: its user, primary group and supplementary groups.
struct ChildIdentity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

// The first place on the way to the program at `path` that `who` may not
// pass by its permission bits: a folder the user may not enter, or the file
// itself when the user may not run it. None when every step lets the user
// through. Links on the way are followed.
std::optional<std::filesystem::path> first_barrier(const std::filesystem::path& path, const ChildIdentity& who);

struct PipedCommand {
  std::string program;  // a path, run as given
  std::vector<std::string> arguments;
  std::vector<std::string> removed_variables;  // left out of this process's environment
  bool capture_output = false;                 // standard output a pipe; otherwise /dev/null
  // The child's whole environment in place of ours (then removed_variables do not apply).
  std::optional<std::vector<std::string>> environment = std::nullopt;
  std::optional<ChildIdentity> identity = std::nullopt;  // none: this process's user
  std::optional<std::string> cwd = std::nullopt;         // entered after the user is taken on
  bool capture_errors = true;                            // standard error a pipe; otherwise /dev/null
};

// Our ends of the child's pipes (close-on-exec) and the child, reaped by its
// one owner. `output` and `errors` are empty when they are not captured.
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
