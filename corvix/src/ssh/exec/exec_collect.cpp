#include "ssh/exec/exec_collect.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/unicode_text.h"
#include "core/call_cancel.h"

namespace corvix::ssh {

namespace {

using Clock = std::chrono::steady_clock;

std::string seconds_text(std::chrono::milliseconds limit) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + "s";
}

}  // namespace

Result<ExecOutput> ssh_exec_collect(SshConnection& connection, const std::string& command, const ExecLimits& limits) {
  const auto deadline = Clock::now() + limits.time_limit;
  auto opened = connection.open_exec(command);
  if (!opened) return opened.failure();
  RemoteChannel& channel = opened.value();
  const int fd = channel.stream.get();
  ::shutdown(fd, SHUT_WR);
  // Cancelling the call ends the read at once; the channel outlives the registration.
  const auto cancel = on_current_cancel([fd] { ::shutdown(fd, SHUT_RDWR); });
  const auto cancelled = [] { return CallCancel::current() && CallCancel::current()->cancelled(); };
  const Error aborted{"aborted: the tab was closed", ErrorKind::aborted};

  const Error timed_out{"Remote command timed out after " + seconds_text(limits.time_limit)};
  std::string out;
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return timed_out;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) <= 0) continue;
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      if (cancelled()) return aborted;
      return Error{"SSH connection is disconnected"};
    }
    if (out.size() + static_cast<std::size_t>(n) > limits.output_limit)
      return Error{"Remote command output exceeds " + std::to_string(limits.output_limit) + " bytes"};
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (cancelled()) return aborted;
  if (channel.exit.wait_until(deadline) != std::future_status::ready) return timed_out;
  RemoteExit exit = channel.exit.get();
  return ExecOutput{decode_utf8_lossy(out), decode_utf8_lossy(exit.errors), exit.status, std::move(exit.signal)};
}

TimedExec ssh_exec_timed(SshConnection& connection, const std::string& command, const ExecLimits& limits) {
  const auto started = Clock::now();
  auto result = ssh_exec_collect(connection, command, limits);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  return {std::move(result), static_cast<std::uint64_t>(elapsed.count())};
}

}  // namespace corvix::ssh
