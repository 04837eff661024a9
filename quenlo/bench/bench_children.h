// The agent benchmarks' child processes: spawned with an argument vector and
// their output discarded, ended and reaped with their owner; a private Xvfb.
#pragma once

#include <sys/types.h>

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

// The program at command[0] with the rest as its arguments; `display_fd`,
// when given, becomes its descriptor 3. -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& command, int display_fd = -1);

// Starts Xvfb with one 1920x1080 screen; its display name. A benchmark that
// cannot have one fails with its name.
std::string start_xvfb(Child& server, const char* bench_name);

}  // namespace quenlo::bench
