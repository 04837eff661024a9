#include "platform/owned_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "child_start.h"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace platform {

namespace {

int open_pidfd(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int send_pidfd_signal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// Whether the process ended within `limit` (negative: no limit).
bool ended_within(int pidfd, std::chrono::milliseconds limit) {
  pollfd entry{pidfd, POLLIN, 0};
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int timeout = -1;
    if (limit.count() >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    const int ready = ::poll(&entry, 1, timeout);
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;  // a broken descriptor: treated as ended, the reap tells
  }
}

}  // namespace

Result<std::unique_ptr<OwnedProcess>> OwnedProcess::start(const OwnedCommand& command) {
  UniqueFd null_input;
  int input = command.input;
  if (input < 0) {
    null_input = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!null_input) return Error{std::strerror(errno)};
    input = null_input.get();
  }
  detail::ChildImage image{command.program, command.arguments, detail::environment_with(command.environment_overlay),
                           std::nullopt};
  image.stdio[0] = input;
  const auto pid = detail::start_child(image);
  if (!pid) return pid.failure();
  // Nobody else reaps our children, so the pid still names this child here.
  UniqueFd pidfd(open_pidfd(pid.value()));
  if (!pidfd) {
    const std::string why = std::strerror(errno);
    ::kill(pid.value(), SIGKILL);
    int status = 0;
    while (::waitpid(pid.value(), &status, 0) < 0 && errno == EINTR) {
    }
    return Error{"pidfd_open: " + why};
  }
  return std::unique_ptr<OwnedProcess>(new OwnedProcess(pid.value(), std::move(pidfd)));
}

OwnedProcess::~OwnedProcess() {
  if (wait(std::chrono::milliseconds(0))) return;
  signal(SIGKILL);
  wait(std::chrono::seconds(5));
}

bool OwnedProcess::running() const {
  std::lock_guard lock(mutex_);
  if (status_) return false;
  return !ended_within(pidfd_.get(), std::chrono::milliseconds(0));
}

std::optional<int> OwnedProcess::reap_if_ended() {
  std::lock_guard lock(mutex_);
  if (status_) return status_;
  siginfo_t info{};
  int got;
  while ((got = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG)) <
             0 &&
         errno == EINTR) {
  }
  if (got < 0 || info.si_pid == 0) return std::nullopt;
  status_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  return status_;
}

std::optional<int> OwnedProcess::wait(std::chrono::milliseconds limit) {
  if (const auto status = reap_if_ended()) return status;
  if (!ended_within(pidfd_.get(), limit)) return std::nullopt;
  return reap_if_ended();
}

bool OwnedProcess::signal(int sig) {
  std::lock_guard lock(mutex_);
  if (status_) return false;
  return send_pidfd_signal(pidfd_.get(), sig) == 0;
}

std::optional<int> OwnedProcess::stop(std::chrono::milliseconds grace) {
  if (const auto status = wait(std::chrono::milliseconds(0))) return status;
  signal(SIGTERM);
  if (const auto status = wait(grace)) return status;
  signal(SIGKILL);
  return wait(grace);
}

}  // namespace platform
