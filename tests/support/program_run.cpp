#include "tests/support/program_run.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "platform/piped_child.h"

namespace zembrik::testing {

ProgramRun run_program(const std::vector<std::string>& command, std::chrono::milliseconds limit) {
  ProgramRun run;
  if (command.empty()) return run;
  auto started = platform::start_piped({command.front(), {command.begin() + 1, command.end()}, {}, true});
  if (!started) {
    run.err = started.error();
    return run;
  }
  auto& process = started.value();
  process.input.reset();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{process.output.get(), POLLIN, 0}, {process.errors.get(), POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  const auto status = process.child->wait(std::chrono::seconds(open > 0 ? 0 : 10));
  if (!status) {
    process.child->kill();
    process.child->wait(std::chrono::seconds(5));
    return run;
  }
  run.exit_code = *status;
  return run;
}

}  // namespace zembrik::testing
