#include "bench/bench_children.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>
#include <utility>

#include "bench_timing.h"

extern char** environ;

namespace quenlo::bench {

std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return status;
    if (got < 0 && errno != EINTR) return -1;  // not ours to wait for (already reaped)
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void end_process(pid_t pid, bool group, std::chrono::milliseconds grace) {
  if (pid <= 0) return;
  const pid_t target = group ? -pid : pid;
  ::kill(target, SIGTERM);
  if (!wait_exit(pid, grace)) {
    ::kill(target, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // What the group leader leaves behind goes too.
  if (group) ::kill(target, SIGKILL);
}

Child::~Child() { end_process(pid); }

namespace {

pid_t start(const std::vector<std::string>& command, int display_fd, const SpawnOptions& options) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdin_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, options.stdin_fd, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const int stderr_fd = options.stderr_fd == -2 ? options.stdout_fd : options.stderr_fd;
  for (const auto& [fd, target] : {std::pair{options.stdout_fd, STDOUT_FILENO}, std::pair{stderr_fd, STDERR_FILENO}}) {
    if (fd >= 0)
      posix_spawn_file_actions_adddup2(&actions, fd, target);
    else
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
  }
  if (display_fd >= 0) posix_spawn_file_actions_adddup2(&actions, display_fd, 3);
  // Nothing else of ours reaches the child, close-on-exec or not.
  posix_spawn_file_actions_addclosefrom_np(&actions, display_fd >= 0 ? 4 : 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (options.own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view line(*entry);
    const auto name = line.substr(0, line.find('=') + 1);
    bool replaced = false;
    for (const std::string& given : options.env) replaced = replaced || given.compare(0, name.size(), name) == 0;
    if (!replaced) environment.emplace_back(line);
  }
  environment.insert(environment.end(), options.env.begin(), options.env.end());
  std::vector<char*> envp;
  for (std::string& line : environment) envp.push_back(line.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  std::vector<std::string> copy = command;
  for (std::string& word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

pid_t spawn(const std::vector<std::string>& command, int display_fd) { return start(command, display_fd, {}); }

pid_t spawn(const std::vector<std::string>& command, const SpawnOptions& options) {
  return start(command, -1, options);
}

std::string start_xvfb(Child& server, const char* bench_name) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) corvix::bench::fail(bench_name, "pipe");
  server.pid = spawn(
      {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"}, fds[1]);
  ::close(fds[1]);
  if (server.pid < 0) corvix::bench::fail(bench_name, "cannot start Xvfb");
  std::string number;
  // A loaded machine has taken over 20 s to start one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{fds[0], POLLIN, 0};
    if (::poll(&fd, 1, 500) <= 0) continue;
    char buffer[32];
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    // The run ends with _Exit: the server would outlive it.
    end_process(std::exchange(server.pid, -1));
    corvix::bench::fail(bench_name, "Xvfb did not tell its display");
  }
  return ":" + number.substr(0, number.find('\n'));
}

}  // namespace quenlo::bench
