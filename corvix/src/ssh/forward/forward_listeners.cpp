#include "ssh/forward/forward_listeners.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/log.h"
#include "ssh/forward/forward_report.h"
#include "ssh/forward/socket_address.h"
#include "ssh/log_target.h"

namespace corvix::ssh {

namespace {

using Clock = std::chrono::steady_clock;


// Bound and listening on the first resolved address that takes it, close-on-exec and non-blocking.
Result<platform::UniqueFd> bind_listener(const std::vector<LocalTarget>& addresses) {
  std::string why = "No address resolved";
  for (const LocalTarget& address : addresses) {
    platform::UniqueFd fd(::socket(address.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const int on = 1;
    if (fd) ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (fd && ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0 &&
        ::listen(fd.get(), 128) == 0)
      return fd;
    why = std::strerror(errno);
  }
  return Error{why};
}

}  // namespace

std::unique_ptr<ForwardListeners> ForwardListeners::start(SshConnection& connection, const ForwardReport& report,
                                                          const std::vector<SshPortForward>& forwards) {
  const std::string& tab = report.tab;
  std::vector<Listener> listeners;
  for (const SshPortForward& forward : forwards) {
    if (!forward.enabled || !forward.localPort) continue;
    const bool dynamic = forward.type == "dynamic";
    if (!dynamic && (forward.type != "local" || !forward.remotePort)) continue;
    const std::string host = forward_host_or_loopback(forward.localHost);
    const std::string address = host + ":" + std::to_string(*forward.localPort);
    const std::string kind = dynamic ? "dynamic" : "local";
    auto resolved = resolve_socket_address(host, *forward.localPort, true);
    if (resolved && dynamic) {
      // A SOCKS proxy without authentication serves only this machine.
      std::erase_if(resolved.value(), [](const LocalTarget& a) { return !is_loopback(a); });
      if (resolved.value().empty()) {
        report.error("dynamic forward refused: " + address + " is not a loopback address" + tab_note(tab));
        continue;
      }
    }
    auto bound = resolved ? bind_listener(resolved.value()) : Result<platform::UniqueFd>(resolved.failure());
    if (!bound) {
      report.error("failed to bind " + kind + " forward " + address + tab_note(tab) + ": " + bound.error());
      continue;
    }
    Listener listener{std::move(bound.value()), address, dynamic, {}, 0};
    if (dynamic) {
      log::info(kTarget, "[SSH] dynamic forward (SOCKS5) listening " + address + tab_note(tab));
    } else {
      listener.target_host = forward_host_or_loopback(forward.remoteHost);
      listener.target_port = *forward.remotePort;
      log::info(kTarget, "[SSH] local forward listening " + address + " -> " + listener.target_host + ":" +
                             std::to_string(listener.target_port) + tab_note(tab));
    }
    listeners.push_back(std::move(listener));
  }
  if (listeners.empty()) return nullptr;
  return std::unique_ptr<ForwardListeners>(new ForwardListeners(connection, tab, std::move(listeners)));
}

ForwardListeners::ForwardListeners(SshConnection& connection, std::string tab, std::vector<Listener> listeners)
    : connection_(connection),
      tab_(std::move(tab)),
      listeners_(std::move(listeners)),
      stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_([this] { run(); }) {}

ForwardListeners::~ForwardListeners() {
  const std::uint64_t one = 1;
  (void)!::write(stop_.get(), &one, sizeof(one));
  thread_.join();
}

void ForwardListeners::run() {
  for (;;) {
    std::vector<pollfd> fds{{stop_.get(), POLLIN, 0}};
    for (const Listener& l : listeners_) fds.push_back({l.fd.get(), POLLIN, 0});
    const std::size_t first_handshake = fds.size();
    auto wait = std::chrono::milliseconds(1000);
    const auto before = Clock::now();
    for (const Handshake& h : handshakes_) {
      fds.push_back({h.fd.get(), POLLIN, 0});
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(std::max(h.deadline - before, Clock::duration::zero())));
    }
    ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
    if (fds[0].revents) return;
    // The handshakes first: accepting below may give a slot to a newcomer.
    const auto now = Clock::now();
    std::size_t at = first_handshake;
    for (auto h = handshakes_.begin(); h != handshakes_.end(); ++at) {
      const bool keep = now < h->deadline && (!fds[at].revents || serve(*h));
      h = keep ? std::next(h) : handshakes_.erase(h);
    }
    at = 1;
    for (auto l = listeners_.begin(); l != listeners_.end(); ++at) {
      const bool keep = !fds[at].revents || accept_on(*l);
      l = keep ? std::next(l) : listeners_.erase(l);
    }
  }
}

// False once the listener has failed and ends.
bool ForwardListeners::accept_on(Listener& listener) {
  for (int accepted = 0; accepted < 32; ++accepted) {
    LocalTarget peer;
    peer.length = sizeof(peer.address);
    platform::UniqueFd fd(::accept4(listener.fd.get(), reinterpret_cast<sockaddr*>(&peer.address), &peer.length,
                                    SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd) {
      if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) return true;
      log::warn(kTarget, "[SSH] " + std::string(listener.dynamic ? "dynamic" : "local") + " forward accept failed " +
                             listener.address + tab_note(tab_) + ": " + std::strerror(errno));
      return false;
    }
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    if (!listener.dynamic) {
      relay(std::move(fd), origin_of(peer), listener.target_host, listener.target_port, false);
    } else {
      make_room_for_a_handshake();
      const auto now = Clock::now();
      handshakes_.push_back({std::move(fd), origin_of(peer), {}, now + kHandshakeLimit, now});
    }
  }
  return true;
}

// With every slot taken, the handshake idle longest is closed.
void ForwardListeners::make_room_for_a_handshake() {
  if (handshakes_.size() < kPendingLimit) return;
  handshakes_.erase(std::min_element(handshakes_.begin(), handshakes_.end(), [](const Handshake& a, const Handshake& b) {
    return a.last_active < b.last_active;
  }));
}

// False once the handshake is over: handed on, answered and closed, or failed.
bool ForwardListeners::serve(Handshake& handshake) {
  handshake.last_active = Clock::now();
  char buffer[512];
  const std::size_t wanted = std::min(handshake.socks.wanted(), sizeof(buffer));
  const ssize_t n = ::recv(handshake.fd.get(), buffer, wanted, 0);
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  if (n == 0) return false;
  auto step = handshake.socks.take(std::string_view(buffer, static_cast<std::size_t>(n)));
  if (!step.reply.empty() &&
      ::send(handshake.fd.get(), step.reply.data(), step.reply.size(), MSG_NOSIGNAL) != ssize_t(step.reply.size()))
    return false;
  if (step.close) return false;
  if (step.connect) {
    relay(std::move(handshake.fd), handshake.origin, step.connect->host, step.connect->port, true);
    return false;
  }
  return true;
}

void ForwardListeners::relay(platform::UniqueFd fd, const TunnelOrigin& origin, const std::string& host,
                             std::uint16_t port, bool socks) {
  TunnelRequest request{host, port, origin, {}, {}, {}};
  const std::string tab = tab_;
  if (socks) {
    request.greeting = socks5_reply(0);
    request.refusal = socks5_reply(5);
    request.on_refused = [tab, host, port](const std::string& why) {
      log::warn(kTarget, "[SSH] socks5 direct-tcpip failed " + host + ":" + std::to_string(port) + tab_note(tab) +
                             ": " + why);
    };
  } else {
    request.on_refused = [tab](const std::string& why) {
      log::warn(kTarget, "[SSH] failed to open direct-tcpip channel" + tab_note(tab) + ": " + why);
    };
  }
  connection_.relay_tunnel(std::move(fd), std::move(request));
}

}  // namespace corvix::ssh
