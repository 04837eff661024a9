// A child process started by a test, with its output read line by line; killed
// when the test ends while it still runs.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/eventually.h"

extern char** environ;

namespace corvix::testing {

using zembrik::testing::eventually;

class ChildProcess {
 public:
  // What is read: standard output, also standard error, or standard output
  // with standard error thrown away.
  enum class Output { stdout_only, with_stderr, stderr_discarded };

  ChildProcess(std::string program, std::vector<std::string> args, Output output = Output::stdout_only) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;  // other tests' children never inherit it
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (output == Output::with_stderr) ::posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    if (output == Output::stderr_discarded)
      ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing of ours but 0-2 reaches the child, close-on-exec or not.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    fd_ = out[0];
  }
  ~ChildProcess() {
    if (pid_ > 0 && !exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  bool started() const { return pid_ > 0; }
  const std::vector<std::string>& lines() const { return lines_; }
  // Everything read so far, the last line also when it has no line end.
  std::string text() const {
    std::string all;
    for (const auto& line : lines_) all += line + "\n";
    return all + pending_;
  }

  // True once a line that `matches` has been printed, false when `limit` passes
  // first. Each line goes to `matches` once, those printed before the call first.
  bool wait_for(const std::function<bool(const std::string&)>& matches,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t offered = 0;
    for (;;) {
      for (; offered < lines_.size(); ++offered)
        if (matches(lines_[offered])) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || fd_ < 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[512];
      const auto n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fd_);
        fd_ = -1;
        continue;
      }
      pending_.append(buffer, static_cast<std::size_t>(n));
      for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
        lines_.push_back(pending_.substr(0, end));
        pending_.erase(0, end + 1);
      }
    }
  }
  bool wait_line(std::string_view line, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    return wait_for([line](const std::string& got) { return got == line; }, limit);
  }
  bool wait_containing(std::string_view part, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    return wait_for([part](const std::string& got) { return got.find(part) != std::string::npos; }, limit);
  }

  // The exit code, or none when it still runs after `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    eventually(
        [&] {
          int status = 0;
          if (pid_ > 0 && !exit_code_ && ::waitpid(pid_, &status, WNOHANG) == pid_)
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return exit_code_.has_value();
        },
        limit);
    return exit_code_;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string pending_;
  std::vector<std::string> lines_;
  std::optional<int> exit_code_;
};

}  // namespace corvix::testing
