#include "platform/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "child_start.h"
#include "platform/unique_fd.h"

namespace platform {

namespace {

std::string os_error(int code) { return std::strerror(code); }

using Fd = UniqueFd;

Result<Fd> dup_cloexec(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return Error{os_error(errno)};
  return Fd(copy);
}

class LinuxReader final : public PtyReader {
 public:
  LinuxReader(Fd fd, Fd stop) : fd_(std::move(fd)), stop_(std::move(stop)) {}

  // Reads first and waits only when nothing is ready: a flood costs one
  // system call per read.
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    for (;;) {
      auto ready = read_ready(buffer, size);
      if (!ready) return ready.failure();
      if (ready.value()) return *ready.value();
      pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return Error{os_error(errno)};
    }
  }

  Result<std::optional<std::size_t>> read_ready(char* buffer, std::size_t size) override {
    for (;;) {
      if (stopped_.load()) return std::optional<std::size_t>(0);
      const ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(n));
      if (errno == EIO) return std::optional<std::size_t>(0);  // the other side has closed
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return std::optional<std::size_t>();
      return Error{os_error(errno)};
    }
  }

  void stop() override {
    stopped_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(stop_.get(), &one, sizeof one);
  }

 private:
  Fd fd_;
  Fd stop_;
  std::atomic<bool> stopped_{false};
};

class LinuxMaster final : public PtyMaster {
 public:
  LinuxMaster(Fd fd, Fd cancel) : fd_(std::move(fd)), cancel_(std::move(cancel)) {}

  Status write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n >= 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return Error{os_error(errno)};
      // The terminal takes no more for now: wait until it does or the write is cancelled.
      pollfd fds[2] = {{fd_.get(), POLLOUT, 0}, {cancel_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return Error{os_error(errno)};
      if (fds[1].revents != 0) return Error{"cancelled"};
    }
    return {};
  }

  void cancel() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(cancel_.get(), &one, sizeof one);
  }

  Status resize(PtySize size) override {
    winsize ws{};
    ws.ws_col = size.cols;
    ws.ws_row = size.rows;
    if (::ioctl(fd_.get(), TIOCSWINSZ, &ws) < 0) return Error{os_error(errno)};
    return {};
  }

  // The master answers with its terminal's settings.
  Result<bool> reads_hidden_lines() override {
    termios settings{};
    if (::tcgetattr(fd_.get(), &settings) < 0) return Error{os_error(errno)};
    return (settings.c_lflag & ECHO) == 0 && (settings.c_lflag & ICANON) != 0;
  }

 private:
  Fd fd_;
  Fd cancel_;
};

// A new terminal: its master (non-blocking) and its other side, both
// close-on-exec from the start.
struct Terminal {
  Fd master;
  Fd slave;
};

Result<Terminal> open_terminal(PtySize size) {
  Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (master.get() < 0) return Error{os_error(errno)};
  if (::grantpt(master.get()) < 0 || ::unlockpt(master.get()) < 0) return Error{os_error(errno)};
  winsize ws{};
  ws.ws_col = size.cols;
  ws.ws_row = size.rows;
  if (::ioctl(master.get(), TIOCSWINSZ, &ws) < 0) return Error{os_error(errno)};
  Fd slave(::ioctl(master.get(), TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (slave.get() < 0) return Error{os_error(errno)};
  return Terminal{std::move(master), std::move(slave)};
}

Result<Fd> event_fd() {
  Fd fd(::eventfd(0, EFD_CLOEXEC));
  if (fd.get() < 0) return Error{os_error(errno)};
  return fd;
}

}  // namespace

Result<PtyProcess> pty_start(const PtyCommand& command, PtySize size) {
  auto terminal = open_terminal(size);
  if (!terminal) return terminal.failure().with_context("openpty failed");
  auto writer = dup_cloexec(terminal.value().master.get());
  if (!writer) return writer.failure().with_context("take_writer failed");
  auto cancel = event_fd();
  if (!cancel) return cancel.failure().with_context("take_writer failed");
  auto reader = dup_cloexec(terminal.value().master.get());
  if (!reader) return reader.failure().with_context("try_clone_reader failed");
  auto stop = event_fd();
  if (!stop) return stop.failure().with_context("try_clone_reader failed");

  detail::ChildImage image{command.program, command.arguments, detail::environment_with(command.environment),
                           std::nullopt, terminal.value().slave.get()};
  if (command.cwd) image.cwd = command.cwd->string();
  const auto pid = detail::start_child(image);
  if (!pid) return pid.failure().with_context("spawn failed");

  PtyProcess process;
  process.master = std::make_unique<LinuxMaster>(std::move(writer).value(), std::move(cancel).value());
  process.reader = std::make_unique<LinuxReader>(std::move(reader).value(), std::move(stop).value());
  process.child = std::make_shared<detail::ReapedChild>(pid.value());
  return process;
}

}  // namespace platform
