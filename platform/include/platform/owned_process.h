// A started program held by a process descriptor (pidfd): signals and exit
// checks always reach that very process, never a later one that took over its
// pid. The object is the one owner that reaps it.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace platform {

struct OwnedCommand {
  std::string program;  // a path, run as given
  std::vector<std::string> arguments;
  // Becomes the child's standard input; none: /dev/null. Standard output and
  // error are ours.
  int input = -1;
  std::vector<std::pair<std::string, std::string>> environment_overlay;  // set on top of ours
};

class OwnedProcess {
 public:
  // In a session of its own, no descriptor of ours but 0-2. Fails with the
  // system's text.
  static Result<std::unique_ptr<OwnedProcess>> start(const OwnedCommand& command);
  ~OwnedProcess();  // an unreaped child is killed and reaped
  OwnedProcess(const OwnedProcess&) = delete;
  OwnedProcess& operator=(const OwnedProcess&) = delete;

  int pid() const { return pid_; }
  // Whether it has not ended yet (it may be a zombie, not yet reaped).
  bool running() const;
  // Waits at most `limit` for it to end and reaps it once: its exit status, or
  // 128 + the signal's number; none while it runs. A negative limit waits on.
  std::optional<int> wait(std::chrono::milliseconds limit);
  // Sends `sig` to the process; false once it has ended.
  bool signal(int sig);
  // SIGTERM, up to `grace` for it to end, then SIGKILL and a wait of at most
  // `grace` again; the exit status when it was reaped.
  std::optional<int> stop(std::chrono::milliseconds grace);

 private:
  OwnedProcess(int pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  std::optional<int> reap_if_ended();
  const int pid_;
  const UniqueFd pidfd_;
  mutable std::mutex mutex_;  // guards status_ and the reaping
  std::optional<int> status_;
};

}  // namespace platform
