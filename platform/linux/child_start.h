// The one way the Linux layer starts a program. In the child, before exec:
// a new session (led on the given terminal when there is one), no signal
// blocked or caught, the working folder, and every descriptor but 0-2 closed
// on exec, so a child never inherits a socket, pipe or terminal of ours.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/piped_child.h"
#include "platform/pty.h"
#include "platform/result.h"

namespace platform::detail {

struct ChildImage {
  std::string program;  // a path, run as given
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // NAME=value: the child's whole environment
  std::optional<std::string> cwd;        // none: this process's current folder
  int terminal = -1;  // a pseudo terminal's other side: the child's 0-2 and controlling terminal
  // Without a terminal: the descriptors that become the child's 0, 1 and 2
  // (-1 keeps ours).
  int stdio[3] = {-1, -1, -1};
  const ChildIdentity* identity = nullptr;  // taken on before the working folder; none: ours
};

// The started program's pid, once it has been executed; the caller reaps it.
// Fails with the system's text when the program could not be started.
Result<int> start_child(const ChildImage& image);

// A started child with one owner that reaps it: killing its process group and
// reaping share a lock, so a freed pid is never signalled. A child nobody
// reaped is killed and reaped when the owner goes.
class ReapedChild final : public PtyChild {
 public:
  explicit ReapedChild(int pid) : pid_(pid) {}
  ~ReapedChild() override;
  void kill() override;
  std::optional<int> wait(std::chrono::milliseconds limit) override;
  int pid() const { return pid_; }

 private:
  std::optional<int> reap_if_ended();
  std::mutex mutex_;
  const int pid_;
  std::optional<int> status_;
};

// This process's environment with the pairs set on top, in order; later pairs win.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overlay);

// `name` when it holds a "/", else the first executable file of that name in PATH.
Result<std::string> find_program(const std::string& name);

}  // namespace platform::detail
