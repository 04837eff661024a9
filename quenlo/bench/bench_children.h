// The agent benchmarks' child processes: spawned with an argument vector and
// their output discarded, ended and reaped with their owner; a private Xvfb.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quenlo::bench {

struct Child {
  pid_t pid = -1;
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();
};

// Waits up to `limit` for `pid` to exit; its wait status, or none when it is
// still running.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit);

// Ends `pid` (with its process group when `group`): SIGTERM, up to `grace`
// for it to go, then SIGKILL. Always reaped.
void end_process(pid_t pid, bool group = false, std::chrono::milliseconds grace = std::chrono::seconds(5));

// The program at command[0] with the rest as its arguments; `display_fd`,
// when given, becomes its descriptor 3. -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& command, int display_fd = -1);

// What a child gets in place of the defaults above.
struct SpawnOptions {
  int stdin_fd = -1;                // else /dev/null
  int stdout_fd = -1;               // else /dev/null
  int stderr_fd = -2;               // -2: as standard output; else /dev/null
  std::vector<std::string> env;     // NAME=VALUE, over this process's environment
  bool own_group = false;           // leads a process group of its own (ended as one)
};
pid_t spawn(const std::vector<std::string>& command, const SpawnOptions& options);

// Starts Xvfb with one 1920x1080 screen; its display name. A benchmark that
// cannot have one fails with its name.
std::string start_xvfb(Child& server, const char* bench_name);

}  // namespace quenlo::bench
