#include "ssh/connection/ssh_connection_internal.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/log.h"
#include "ssh/log_target.h"

namespace corvix::ssh {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kRelayBuffer = 256 * 1024;  // per direction, before reading pauses
constexpr std::size_t kBulkWindow = 8 << 20;      // a channel's window once it carries a bulk download
constexpr std::uint32_t kReadPiece = 32 * 1024;   // a channel read while its window is libssh's own

bool hung_up(int fd) {
  pollfd p{fd, 0, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

}  // namespace

SshConnection::ChannelRelay::ChannelRelay(ssh_channel relayed, int socket, bool* owner_flag)
    : channel(relayed), fd(socket), stirred(owner_flag) {
  callbacks.userdata = this;
  // Returning 0 leaves the data in libssh's buffer for serve().
  callbacks.channel_data_function = [](ssh_session, ssh_channel, void*, std::uint32_t, int, void* self) {
    return static_cast<ChannelRelay*>(self)->stir(), 0;
  };
  callbacks.channel_eof_function = [](ssh_session, ssh_channel, void* self) {
    static_cast<ChannelRelay*>(self)->stir();
  };
  callbacks.channel_close_function = [](ssh_session, ssh_channel, void* self) {
    static_cast<ChannelRelay*>(self)->stir();
  };
  callbacks.channel_write_wontblock_function = [](ssh_session, ssh_channel, std::uint32_t, void* self) {
    return static_cast<ChannelRelay*>(self)->stir(), 0;
  };
  callbacks.channel_exit_status_function = [](ssh_session, ssh_channel, int status, void* self) {
    auto* relay = static_cast<ChannelRelay*>(self);
    relay->stir();
    if (relay->ending) relay->ending->exit.status = status;
  };
  callbacks.channel_exit_signal_function = [](ssh_session, ssh_channel, const char* signal, int, const char*,
                                              const char*, void* self) {
    auto* relay = static_cast<ChannelRelay*>(self);
    relay->stir();
    if (relay->ending) relay->ending->exit.signal = signal && *signal ? signal : "unknown";
  };
  ssh_callbacks_init(&callbacks);
  ssh_set_channel_callbacks(channel, &callbacks);
}

SshConnection::ChannelRelay::~ChannelRelay() {
  // libssh may keep a freed channel until the server's close: nothing of it may reach this relay after this.
  if (channel) {
    ssh_remove_channel_callbacks(channel, &callbacks);
    if (ssh_channel_is_open(channel)) ssh_channel_close(channel);
    ssh_channel_free(channel);
  }
  ::close(fd);
  if (ending) ending->promise.set_value(std::move(ending->exit));
}

short SshConnection::ChannelRelay::poll_events() const {
  short events = 0;
  if (!fd_ended && to_channel.size() < kRelayBuffer) events |= POLLIN;
  if (!to_fd.empty() || !connecting.empty()) events |= POLLOUT;
  return events;
}

// Standard error is kept up to the limit and read past it, so that it never
// holds up the channel's window.
bool SshConnection::ChannelRelay::drain_errors(std::array<char, 32 * 1024>& buffer) {
  for (;;) {
    const int n = ssh_channel_read_nonblocking(channel, buffer.data(), static_cast<std::uint32_t>(buffer.size()), 1);
    if (n == SSH_ERROR) return false;
    if (n <= 0) return true;
    std::string& errors = ending->exit.errors;
    errors.append(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(n), kErrorsLimit - errors.size()));
  }
}

// Output onto the end of `to_fd` (answering its size), or what libssh answers.
// libssh keeps a channel's window near 1.25 MB and tops it up once half of it
// is used, so a bulk download stalls the server each time this thread falls
// that far behind. A read that asks for more than the window and buffer hold
// grows the window to that size: once a channel has passed on a quarter of
// kBulkWindow since the window was last grown, one read asks for all of it.
int SshConnection::ChannelRelay::read_output() {
  if (since_grown < kBulkWindow / 4) {
    const int n = ssh_channel_read_nonblocking(channel, to_fd.room(kReadPiece), kReadPiece, 0);
    if (n <= 0) return n;
    to_fd.grew(static_cast<std::size_t>(n));
    since_grown += static_cast<std::size_t>(n);
    return n;
  }
  const int n = ssh_channel_read_timeout(channel, to_fd.room(kBulkWindow), static_cast<std::uint32_t>(kBulkWindow), 0, 0);
  if (n == SSH_AGAIN) return 0;
  if (n <= 0) return n;
  to_fd.grew(static_cast<std::size_t>(n));
  since_grown = static_cast<std::size_t>(n);
  return n;
}

// A command's channel is done once its output has been passed on and its
// exit status (or signal) has come; a server that sends neither gets a grace.
bool SshConnection::ChannelRelay::ended() {
  if (ssh_channel_is_closed(channel) && to_fd.empty()) return true;
  if (!ending) return fd_ended && eof_sent && channel_ended && write_shut;
  if (!channel_ended || !to_fd.empty()) return false;
  if (ending->exit.status || !ending->exit.signal.empty()) return true;
  if (!ending->eof_at) ending->eof_at = Clock::now();
  return Clock::now() - *ending->eof_at > kEofGrace;
}

// A local connect under way: whether it has still to finish or has; false
// (after the warning) once it failed or ran out of time.
bool SshConnection::ChannelRelay::connect_settled() {
  if (connecting.empty()) return true;
  pollfd probe{fd, POLLOUT, 0};
  int error = 0;
  if (::poll(&probe, 1, 0) > 0) {
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  } else if (Clock::now() - connect_since > SshConnection::kStepLimit) {
    error = ETIMEDOUT;
  } else {
    return true;
  }
  if (error != 0) {
    log::warn(kTarget, "[SSH] remote forward connect " + connecting + " failed: " + std::strerror(error));
    return false;
  }
  connecting.clear();
  return true;
}

bool SshConnection::ChannelRelay::serve() {
  if (!connect_settled()) return false;
  if (!connecting.empty()) return true;
  std::array<char, 32 * 1024> buffer;
  // Up to the buffer's limit per wake-up, read straight into it.
  while (!fd_ended && to_channel.size() < kRelayBuffer) {
    const std::size_t want = kRelayBuffer - to_channel.size();
    const ssize_t n = ::read(fd, to_channel.room(want), want);
    if (n > 0) to_channel.grew(static_cast<std::size_t>(n));
    else if (n == 0) fd_ended = true;
    else if (errno != EAGAIN && errno != EINTR) return false;
    else break;
  }
  if (!to_channel.empty()) {
    const int n = ssh_channel_write(channel, to_channel.data(), static_cast<std::uint32_t>(to_channel.size()));
    if (n < 0) return false;
    to_channel.consume(static_cast<std::size_t>(n));
  }
  if (fd_ended && to_channel.empty() && !eof_sent) {
    ssh_channel_send_eof(channel);
    eof_sent = true;
  }
  // A local end that was closed, not only shut for writing, ends the channel.
  // (Once this side has shut its own writing too, the socket reads as hung up.)
  if (fd_ended && to_channel.empty() && !write_shut && !draining && hung_up(fd)) return false;
  // Until the socket is full: a buffer passed on whole makes room for what
  // libssh still holds, and nothing else would wake the owner for that.
  for (bool full = true; full;) {
    while (!channel_ended && to_fd.size() < kRelayBuffer) {
      const int n = read_output();
      if (n > 0) continue;
      if (n == SSH_EOF || (n == 0 && ssh_channel_is_eof(channel))) channel_ended = true;
      else if (n < 0) return false;
      else break;
    }
    if (ending && !drain_errors(buffer)) return false;
    full = to_fd.size() >= kRelayBuffer;
    while (!to_fd.empty()) {
      const ssize_t n = ::send(fd, to_fd.data(), to_fd.size(), MSG_NOSIGNAL);
      if (n > 0) to_fd.consume(static_cast<std::size_t>(n));
      else if (n < 0 && errno != EAGAIN && errno != EINTR && draining) to_fd.clear();
      else if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      else break;
    }
    full = full && to_fd.empty();
  }
  if (channel_ended && to_fd.empty() && !write_shut) {
    ::shutdown(fd, SHUT_WR);
    write_shut = true;
  }
  return !ended();
}

void SshConnection::serve_relays() {
  std::erase_if(relays_, [](const std::unique_ptr<ChannelRelay>& relay) { return !relay->serve(); });
}

SshConnection::ChannelRelay& SshConnection::add_relay(ssh_channel channel, int fd) {
  relays_.push_back(std::make_unique<ChannelRelay>(channel, fd, &stirred_));
  return *relays_.back();
}

}  // namespace corvix::ssh
