#include "side_channel/side_channel.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <memory>

#include "desk_protocol/relay_handshake.h"

namespace quenlo::side_channel {

namespace {

using zembrik::Error;
using zembrik::ErrorKind;

int poll_milliseconds(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

}  // namespace

void StopFlag::raise() {
  {
    std::lock_guard lock(lock_);
    raised_ = true;
  }
  changed_.notify_all();
}

bool StopFlag::raised() const {
  std::lock_guard lock(lock_);
  return raised_;
}

bool StopFlag::wait_for(std::chrono::milliseconds wait) const {
  std::unique_lock lock(lock_);
  return changed_.wait_for(lock, wait, [&] { return raised_; });
}

zembrik::Result<platform::UniqueFd> connect_tcp(const support::SocketAddress& address,
                                                std::chrono::milliseconds timeout) {
  const std::string& text = address.text;
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return Error{text + ": not a socket address", ErrorKind::invalid_data};
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string port = text.substr(colon + 1);
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int failed = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); failed != 0)
    return Error{text + ": " + ::gai_strerror(failed), ErrorKind::invalid_data};
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, ::freeaddrinfo);

  platform::UniqueFd fd(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return Error{std::strerror(errno)};
  if (::connect(fd.get(), found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS)
    return Error{std::strerror(errno), ErrorKind::refused};
  pollfd waiting{fd.get(), POLLOUT, 0};
  const int ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
  if (ready == 0) return Error{"connect timed out", ErrorKind::timed_out};
  if (ready < 0) return Error{std::strerror(errno)};
  int error = 0;
  socklen_t length = sizeof error;
  ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
  if (error != 0) return Error{std::strerror(error), ErrorKind::refused};
  // Blocking from here: the channel's reader waits in its reads.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

zembrik::Result<platform::UniqueFd> connect_with_retries(
    const support::SocketAddress& address, const ConnectPolicy& policy,
    const std::function<void(int attempt, const zembrik::Error& error)>& failed, const StopFlag& stop) {
  Error last{"no attempt made"};
  for (int attempt = 1; attempt <= policy.attempts; ++attempt) {
    if (stop.raised()) return Error{"stopped", ErrorKind::aborted};
    auto connected = connect_tcp(address, policy.connect_timeout);
    if (connected) return connected;
    last = connected.failure();
    failed(attempt, last);
    if (stop.wait_for(policy.pause)) return Error{"stopped", ErrorKind::aborted};
  }
  return last;
}

zembrik::Status write_all(int fd, std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!bytes.empty()) {
    pollfd waiting{fd, POLLOUT, 0};
    const int ready = ::poll(&waiting, 1, poll_milliseconds(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Error{std::strerror(errno)};
    if (ready == 0) return Error{"write timed out", ErrorKind::timed_out};
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (sent < 0) return Error{std::strerror(errno), ErrorKind::aborted};
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return {};
}

zembrik::Status write_all(int fd, std::span<iovec> pieces, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pieces.empty() && pieces.front().iov_len == 0) pieces = pieces.subspan(1);
  while (!pieces.empty()) {
    msghdr message{};
    message.msg_iov = pieces.data();
    message.msg_iovlen = std::min<std::size_t>(pieces.size(), IOV_MAX);
    ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno == EAGAIN) {
      // Full: wait for room, never past the deadline.
      pollfd waiting{fd, POLLOUT, 0};
      const int ready = ::poll(&waiting, 1, poll_milliseconds(deadline));
      if (ready < 0 && errno != EINTR) return Error{std::strerror(errno)};
      if (ready == 0) return Error{"write timed out", ErrorKind::timed_out};
      continue;
    }
    if (sent < 0) return Error{std::strerror(errno), ErrorKind::aborted};
    // Past the pieces taken whole, and into the one taken in part.
    for (auto left = static_cast<std::size_t>(sent); left > 0;) {
      iovec& piece = pieces.front();
      if (left < piece.iov_len) {
        piece.iov_base = static_cast<std::uint8_t*>(piece.iov_base) + left;
        piece.iov_len -= left;
        left = 0;
      } else {
        left -= piece.iov_len;
        pieces = pieces.subspan(1);
      }
    }
    while (!pieces.empty() && pieces.front().iov_len == 0) pieces = pieces.subspan(1);
  }
  return {};
}

std::string host_handshake_line(const RelayChannel& target) {
  return desk_protocol::relay_handshake_line(target.room, desk_protocol::kHostRole, target.channel,
                                             target.ticket.value_or(""));
}

}  // namespace quenlo::side_channel
