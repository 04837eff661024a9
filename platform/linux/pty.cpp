#include "platform/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstring>
#include <mutex>

extern char** environ;

namespace platform {

namespace {

std::string os_error(int code) { return std::strerror(code); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

Result<Fd> dup_cloexec(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return Error{os_error(errno)};
  return Fd(copy);
}

class LinuxChild final : public PtyChild {
 public:
  explicit LinuxChild(pid_t pid) : pid_(pid) {}

  void kill() override {
    std::lock_guard lock(mutex_);
    if (!reaped_) ::killpg(pid_, SIGKILL);
  }

  int wait() override {
    // Waits without reaping, so that the pid cannot be reused while kill()
    // might still signal it; reaps under the lock.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    if (!reaped_) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
      status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
    return status_;
  }

  ~LinuxChild() override {
    // A child nobody waited for is killed and reaped rather than left a zombie.
    std::lock_guard lock(mutex_);
    if (!reaped_) {
      ::killpg(pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }

 private:
  pid_t pid_;
  std::mutex mutex_;
  bool reaped_ = false;
  int status_ = 0;
};

class LinuxReader final : public PtyReader {
 public:
  LinuxReader(Fd fd, Fd stop) : fd_(std::move(fd)), stop_(std::move(stop)) {}

  Result<std::size_t> read(char* buffer, std::size_t size) override {
    for (;;) {
      pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return Error{os_error(errno)};
      }
      if (fds[1].revents != 0) return std::size_t{0};
      const ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno == EIO) return std::size_t{0};  // the other side has closed
      return Error{os_error(errno)};
    }
  }

  Result<std::size_t> read_ready(char* buffer, std::size_t size) override {
    pollfd fds{fd_.get(), POLLIN, 0};
    while (::poll(&fds, 1, 0) < 0)
      if (errno != EINTR) return Error{os_error(errno)};
    if ((fds.revents & POLLIN) == 0) return std::size_t{0};
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EIO) return std::size_t{0};
      return Error{os_error(errno)};
    }
  }

  void stop() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(stop_.get(), &one, sizeof one);
  }

 private:
  Fd fd_;
  Fd stop_;
};

class LinuxMaster final : public PtyMaster {
 public:
  explicit LinuxMaster(Fd fd) : fd_(std::move(fd)) {}

  Status write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return Error{os_error(errno)};
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  Status resize(PtySize size) override {
    winsize ws{};
    ws.ws_col = size.cols;
    ws.ws_row = size.rows;
    if (::ioctl(fd_.get(), TIOCSWINSZ, &ws) < 0) return Error{os_error(errno)};
    return {};
  }

 private:
  Fd fd_;
};

// NAME=value texts: the inherited environment with the overlay applied.
std::vector<std::string> child_environment(const PtyCommand& command) {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) out.emplace_back(*entry);
  for (const auto& [name, value] : command.environment) {
    const std::string prefix = name + "=";
    std::erase_if(out, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
    out.push_back(prefix + value);
  }
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(int slave, int report, const char* cwd, char* const* argv, char* const* envp) {
  auto fail = [report](int code) {
    [[maybe_unused]] const auto n = ::write(report, &code, sizeof code);
    ::_exit(127);
  };
  sigset_t all;
  ::sigemptyset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
  if (::login_tty(slave) < 0) fail(errno);
  if (cwd && ::chdir(cwd) < 0) fail(errno);
  ::execve(argv[0], argv, envp);
  fail(errno);
  ::_exit(127);
}

}  // namespace

Result<PtyProcess> pty_start(const PtyCommand& command, PtySize size) {
  winsize ws{};
  ws.ws_col = size.cols;
  ws.ws_row = size.rows;
  int master_fd = -1;
  int slave_fd = -1;
  if (::openpty(&master_fd, &slave_fd, nullptr, nullptr, &ws) < 0) return Error{"openpty failed: " + os_error(errno)};
  Fd master(master_fd);
  Fd slave(slave_fd);
  ::fcntl(master.get(), F_SETFD, FD_CLOEXEC);

  auto writer = dup_cloexec(master.get());
  if (!writer) return Error{"take_writer failed: " + writer.error()};
  auto reader = dup_cloexec(master.get());
  if (!reader) return Error{"try_clone_reader failed: " + reader.error()};
  Fd stop(::eventfd(0, EFD_CLOEXEC));
  if (stop.get() < 0) return Error{"try_clone_reader failed: " + os_error(errno)};

  std::vector<std::string> args{command.program};
  args.insert(args.end(), command.arguments.begin(), command.arguments.end());
  auto argv = pointers(args);
  auto env = child_environment(command);
  auto envp = pointers(env);
  const std::string cwd = command.cwd ? command.cwd->string() : std::string();

  int report[2];
  if (::pipe2(report, O_CLOEXEC) < 0) return Error{"spawn failed: " + os_error(errno)};
  Fd report_read(report[0]);
  Fd report_write(report[1]);

  const pid_t pid = ::fork();
  if (pid < 0) return Error{"spawn failed: " + os_error(errno)};
  if (pid == 0) exec_child(slave.get(), report_write.get(), command.cwd ? cwd.c_str() : nullptr, argv.data(), envp.data());

  report_write.reset();
  slave.reset();
  int child_error = 0;
  ssize_t got;
  while ((got = ::read(report_read.get(), &child_error, sizeof child_error)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Error{"spawn failed: " + os_error(child_error)};
  }
  PtyProcess process;
  process.master = std::make_unique<LinuxMaster>(std::move(writer).value());
  process.reader = std::make_unique<LinuxReader>(std::move(reader).value(), std::move(stop));
  process.child = std::make_shared<LinuxChild>(pid);
  return process;
}

}  // namespace platform
