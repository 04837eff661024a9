#include "bench/bench_children.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "bench_timing.h"

extern char** environ;

namespace quenlo::bench {

Child::~Child() {
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
}

pid_t spawn(const std::vector<std::string>& command, int display_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (display_fd >= 0) posix_spawn_file_actions_adddup2(&actions, display_fd, 3);
  // Nothing else of ours reaches the child, close-on-exec or not.
  posix_spawn_file_actions_addclosefrom_np(&actions, display_fd >= 0 ? 4 : 3);
  std::vector<char*> argv;
  std::vector<std::string> copy = command;
  for (std::string& word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::string start_xvfb(Child& server, const char* bench_name) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) corvix::bench::fail(bench_name, "pipe");
  server.pid = spawn(
      {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"}, fds[1]);
  ::close(fds[1]);
  if (server.pid < 0) corvix::bench::fail(bench_name, "cannot start Xvfb");
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{fds[0], POLLIN, 0};
    if (::poll(&fd, 1, 500) <= 0) continue;
    char buffer[32];
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) corvix::bench::fail(bench_name, "Xvfb did not tell its display");
  return ":" + number.substr(0, number.find('\n'));
}

}  // namespace quenlo::bench
