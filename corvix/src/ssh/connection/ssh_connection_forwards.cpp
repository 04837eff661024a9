#include "ssh/connection/ssh_connection_internal.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "ssh/log_target.h"

namespace corvix::ssh {

namespace {

using Clock = std::chrono::steady_clock;

// The user's agent socket, close-on-exec and non-blocking; the error names
// the socket and why it cannot be reached.
Result<int> connect_agent() {
  const char* path = std::getenv("SSH_AUTH_SOCK");
  if (!path || !*path) return Error{"SSH_AUTH_SOCK is not set"};
  sockaddr_un address{};
  if (std::strlen(path) >= sizeof(address.sun_path)) return Error{std::string(path) + ": the path is too long"};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Error{std::string(path) + ": " + std::strerror(errno)};
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 && errno != EINPROGRESS) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    return Error{std::string(path) + ": " + why};
  }
  return fd;
}

}  // namespace

Result<ssh_channel> SshConnection::open_direct(const std::string& host, std::uint16_t port,
                                              const TunnelOrigin& origin) {
  if (!alive()) return Error{"SSH connection is disconnected"};
  ssh_channel channel = ssh_channel_new(session_);
  if (!channel) return Error{last_error()};
  const auto rc = drive(
      [&] { return ssh_channel_open_forward(channel, host.c_str(), port, origin.host.c_str(), origin.port); },
      SSH_AGAIN, kStepLimit);
  if (!rc || rc.value() != SSH_OK) {
    const std::string why = rc ? last_error() : rc.error();
    ssh_channel_free(channel);
    return Error{why};
  }
  return channel;
}

Result<int> SshConnection::open_tunnel(const std::string& host, std::uint16_t port) {
  return call<Result<int>>([this, &host, port]() -> Result<int> {
    const std::string failed = "Failed to open jump host tunnel: ";
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
      return Error{failed + std::strerror(errno)};
    auto channel = open_direct(host, port, {});
    if (!channel) {
      ::close(pair[0]);
      ::close(pair[1]);
      return Error{failed + channel.error()};
    }
    // The next hop's last words (its disconnect) must reach it before this
    // channel, and later this connection, ends.
    ChannelRelay& relay = add_relay(channel.value(), pair[0]);
    relay.draining = relay.tunnel = true;
    return pair[1];
  });
}

void SshConnection::relay_tunnel(platform::UniqueFd local, TunnelRequest request) {
  auto fd = std::make_shared<platform::UniqueFd>(std::move(local));
  auto shared = std::make_shared<TunnelRequest>(std::move(request));
  post([this, fd, shared] {
    auto channel = open_direct(shared->host, shared->port, shared->origin);
    if (!channel) {
      if (!shared->refusal.empty())
        (void)!::send(fd->get(), shared->refusal.data(), shared->refusal.size(), MSG_NOSIGNAL);
      if (shared->on_refused) shared->on_refused(channel.error());
      return;
    }
    add_relay(channel.value(), fd->release()).to_fd.append(shared->greeting);
  });
}

Result<std::uint16_t> SshConnection::listen_remote(const std::string& address, std::uint16_t port,
                                                   const LocalTarget& target) {
  return call<Result<std::uint16_t>>([&]() -> Result<std::uint16_t> {
    if (!alive()) return Error{"SSH connection is disconnected"};
    int bound = 0;
    if (const auto asked = request([&] { return ssh_channel_listen_forward(session_, address.c_str(), port, &bound); });
        !asked)
      return asked.failure();
    const auto listening = static_cast<std::uint16_t>(port ? port : bound);
    remote_routes_[listening] = target;
    return listening;
  });
}

Status SshConnection::cancel_remote(const std::string& address, std::uint16_t port, std::chrono::milliseconds limit) {
  return call<Status>([&]() -> Status {
    remote_routes_.erase(port);
    if (!alive()) return Error{"SSH connection is disconnected"};
    const auto rc = drive([&] { return ssh_channel_cancel_forward(session_, address.c_str(), port); }, SSH_AGAIN, limit);
    if (!rc) return rc.failure();
    if (rc.value() != SSH_OK) return Error{last_error()};
    return {};
  });
}

// The forwarded-tcpip channels the server opened: relayed to the route of
// their port, through a non-blocking connect; any other is closed at once.
void SshConnection::serve_forwarded() {
  for (int opened = 0; opened < 16; ++opened) {
    int port = 0;
    int origin_port = 0;
    char* origin = nullptr;
    ssh_channel channel = ssh_channel_open_forward_port(session_, 0, &port, &origin, &origin_port);
    if (!channel) return;
    ssh_string_free_char(origin);
    const auto route = remote_routes_.find(static_cast<std::uint16_t>(port));
    int fd = -1;
    bool pending = false;
    if (route != remote_routes_.end()) {
      const LocalTarget& target = route->second;
      fd = ::socket(target.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      int failure = fd < 0 ? errno : 0;
      if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&target.address), target.length) != 0) {
        pending = errno == EINPROGRESS;
        if (!pending) {
          failure = errno;
          ::close(fd);
          fd = -1;
        }
      }
      if (fd < 0) log::warn(kTarget, "[SSH] remote forward connect " + target.text + " failed: " + std::strerror(failure));
    } else {
      log::warn(kTarget, "[SSH] forwarded-tcpip for unknown port " + std::to_string(port) + ", ignored");
    }
    if (fd < 0) {
      ssh_channel_close(channel);
      ssh_channel_free(channel);
      continue;
    }
    ChannelRelay& relay = add_relay(channel, fd);
    if (pending) {
      relay.connecting = route->second.text;
      relay.connect_since = Clock::now();
    }
  }
}

ssh_channel SshConnection::on_agent_channel(ssh_session session, void* userdata) {
  auto* self = static_cast<SshConnection*>(userdata);
  if (!self->agent_forwarding_) {
    log::warn(kTarget, "[SSH] agent channel rejected: forwarding is disabled for this tab");
    return nullptr;
  }
  const auto agent = connect_agent();
  if (!agent) {
    log::warn(kTarget, "[SSH] agent forwarding unavailable: " + agent.error());
    return nullptr;
  }
  const int fd = agent.value();
  ssh_channel channel = ssh_channel_new(session);
  if (!channel) {
    ::close(fd);
    return nullptr;
  }
  self->add_relay(channel, fd);
  return channel;
}

}  // namespace corvix::ssh
