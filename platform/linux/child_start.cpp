#include "child_start.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <algorithm>

extern char** environ;

namespace platform::detail {

namespace {

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Between fork and exec: async-signal-safe calls only. A failed step sends its
// errno through `report`; a successful exec closes `report`.
[[noreturn]] void become(const char* program, char* const* argv, char* const* envp, const char* cwd, int terminal,
                         const int* stdio, const ChildIdentity* identity, int report) {
  auto fail = [report](int code) {
    [[maybe_unused]] const auto n = ::write(report, &code, sizeof code);
    ::_exit(127);
  };
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
  if (terminal >= 0) {
    if (::login_tty(terminal) < 0) fail(errno);
  } else {
    if (::setsid() < 0) fail(errno);
    for (int target = 0; target < 3; ++target)
      if (stdio[target] >= 0 && ::dup2(stdio[target], target) < 0) fail(errno);
  }
  if (identity) {
    if (::setgroups(identity->groups.size(), identity->groups.data()) < 0) fail(errno);
    if (::setresgid(identity->gid, identity->gid, identity->gid) < 0) fail(errno);
    if (::setresuid(identity->uid, identity->uid, identity->uid) < 0) fail(errno);
  }
  if (cwd && ::chdir(cwd) < 0) fail(errno);
  // Whatever this process holds, opened by us or by a library, ends at exec;
  // `report` stays open until then.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) < 0) fail(errno);
  ::execve(program, argv, envp);
  fail(errno);
  ::_exit(127);
}

}  // namespace

Result<int> start_child(const ChildImage& image) {
  std::vector<std::string> args{image.program};
  args.insert(args.end(), image.arguments.begin(), image.arguments.end());
  auto argv = pointers(args);
  std::vector<std::string> env = image.environment;
  auto envp = pointers(env);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) < 0) return Error{std::strerror(errno)};
  const pid_t pid = ::fork();
  if (pid == 0)
    become(image.program.c_str(), argv.data(), envp.data(), image.cwd ? image.cwd->c_str() : nullptr, image.terminal,
           image.stdio, image.identity, report[1]);
  const int fork_error = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return Error{std::strerror(fork_error)};
  }
  // Ends at the child's exec (the pipe closes) or with its failure's code.
  int child_error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got != static_cast<ssize_t>(sizeof child_error)) return pid;
  // It has _exit-ed or is about to.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return Error{std::strerror(child_error)};
}

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overlay) {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) out.emplace_back(*entry);
  for (const auto& [name, value] : overlay) {
    const std::string prefix = name + "=";
    std::erase_if(out, [&](const std::string& e) { return e.starts_with(prefix); });
    out.push_back(prefix + value);
  }
  return out;
}

Result<std::string> find_program(const std::string& name) {
  if (name.empty()) return Error{std::strerror(ENOENT)};
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    const std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return Error{std::strerror(ENOENT)};
}

ReapedChild::~ReapedChild() {
  kill();
  wait(std::chrono::seconds(2));
}

void ReapedChild::kill() {
  std::lock_guard lock(mutex_);
  if (!status_) ::killpg(pid_, SIGKILL);
}

std::optional<int> ReapedChild::wait(std::chrono::milliseconds limit) {
  constexpr auto kPollStep = std::chrono::milliseconds(2);
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (const auto status = reap_if_ended()) return status;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return std::nullopt;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPollStep, end - now));
  }
}

std::optional<int> ReapedChild::reap_if_ended() {
  std::lock_guard lock(mutex_);
  if (status_) return status_;
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (got == pid_) status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return status_;
}

}  // namespace platform::detail
