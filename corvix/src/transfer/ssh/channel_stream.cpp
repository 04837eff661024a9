#include "transfer/ssh/channel_stream.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unicode_text.h"

namespace corvix::transfer {

ChannelStream::ChannelStream(ssh::RemoteChannel channel, std::chrono::milliseconds idle)
    : channel_(std::move(channel)), idle_(idle) {
  if (!channel_.stream) return;
  // Shutting the socket wakes any wait on it; the descriptor stays open until the registration is gone.
  cancel_ = on_current_cancel([fd = fd(), cancelled = cancelled_] {
    cancelled->store(true);
    ::shutdown(fd, SHUT_RDWR);
  });
}

Error ChannelStream::closed() const {
  if (cancelled_->load()) return Error{"aborted: the tab was closed", ErrorKind::aborted};
  return Error{"channel closed"};
}

Status ChannelStream::wait(short events) {
  if (!channel_.stream) return Error{"stream closed"};
  pollfd p{fd(), events, 0};
  const int n = ::poll(&p, 1, static_cast<int>(idle_.count()));
  if (n == 0) return Error{"timed out after " + std::to_string(idle_.count() / 1000) + "s without data"};
  if (n < 0 && errno != EINTR) return Error{std::string("poll failed: ") + std::strerror(errno)};
  return {};
}

Status ChannelStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return closed();
    if (auto waited = wait(POLLOUT); !waited) return waited;
  }
  return {};
}

Result<std::size_t> ChannelStream::read_ready(char* data, std::size_t size) {
  const ssize_t n = ::recv(fd(), data, size, MSG_DONTWAIT);
  if (n >= 0) {
    if (n == 0) return cancelled_->load() ? closed() : Error{"early eof"};
    return static_cast<std::size_t>(n);
  }
  if (errno == EAGAIN || errno == EINTR) return std::size_t{0};
  return closed();
}

Result<std::size_t> ChannelStream::read_some(char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(fd(), data, size, 0);
    if (n == 0 && cancelled_->load()) return closed();
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EAGAIN && errno != EINTR) return closed();
    if (auto waited = wait(POLLIN); !waited) return waited.failure();
  }
}

Status ChannelStream::read_exact(char* data, std::size_t size) {
  while (size > 0) {
    auto n = read_some(data, size);
    if (!n) return n.failure();
    if (n.value() == 0) return Error{"early eof"};
    data += n.value();
    size -= n.value();
  }
  return {};
}

void ChannelStream::shut_write() {
  if (channel_.stream) ::shutdown(fd(), SHUT_WR);
}

Result<ssh::RemoteExit> ChannelStream::finish(std::chrono::milliseconds limit, bool close) {
  if (close) {
    cancel_.reset();
    channel_.stream.reset();
  }
  if (!channel_.exit.valid() || channel_.exit.wait_for(limit) != std::future_status::ready)
    return Error{"no exit status within " + std::to_string(limit.count() / 1000) + "s"};
  return channel_.exit.get();
}

Status remote_exit_ok(const ssh::RemoteExit& exit, const std::string& prefix) {
  const std::string errors(trim_white_space(decode_utf8_lossy(exit.errors)));
  std::string why;
  if (!exit.signal.empty()) why = "ended by signal " + exit.signal;
  else if (!exit.status) why = "ended without an exit status";
  else if (*exit.status != 0) why = "exit status " + std::to_string(*exit.status);
  else return {};
  return Error{prefix + why + (errors.empty() ? "" : ": " + errors)};
}

}  // namespace corvix::transfer
