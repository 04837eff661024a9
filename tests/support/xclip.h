// xclip as the other client of the CLIPBOARD selection in tests: started from
// an argument vector under a time bound; as owner (-i) it serves its input
// until another client takes the clipboard, as reader (-o) it prints what the
// owner gives.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/eventually.h"

extern char** environ;

namespace zembrik::testing {

class Xclip {
 public:
  // Starts `xclip -quiet -selection clipboard ARGS`, writes `input` to it and
  // closes its standard input.
  explicit Xclip(std::vector<std::string> args, const std::string& input = {}) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    args.insert(args.begin(), {"timeout", "30", "xclip", "-quiet", "-selection", "clipboard"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "timeout", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    for (std::size_t at = 0; pid_ > 0 && at < input.size();) {
      const ssize_t put = ::write(in[1], input.data() + at, input.size() - at);
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
    ::close(in[1]);
    out_ = out[0];
  }
  ~Xclip() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  Xclip(const Xclip&) = delete;
  Xclip& operator=(const Xclip&) = delete;

  bool started() const { return pid_ > 0; }

  // Everything it prints, once it has ended (bounded by its time limit);
  // its exit status in `status`.
  std::string output(int* status = nullptr) {
    std::string text;
    char chunk[65536];
    for (ssize_t got; out_ >= 0 && (got = ::read(out_, chunk, sizeof chunk)) > 0;)
      text.append(chunk, static_cast<std::size_t>(got));
    int raw = -1;
    if (pid_ > 0) ::waitpid(pid_, &raw, 0);
    pid_ = -1;
    if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
  }

  // One reading of the clipboard in `target`.
  static std::string read(const std::string& target, int* status = nullptr) {
    return Xclip({"-t", target, "-o"}).output(status);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace zembrik::testing
