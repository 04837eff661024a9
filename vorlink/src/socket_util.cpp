#include "socket_util.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vorlink::detail {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string errno_text(int error) { return std::system_category().message(error); }

std::string last_error_text() { return errno_text(errno); }

zembrik::Result<UniqueFd> bind_udp(const SocketAddress& address) {
  UniqueFd fd(::socket(address.protocol().family(), SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return zembrik::Error{last_error_text()};
  if (::bind(fd.get(), address.data(), static_cast<socklen_t>(address.size())) != 0) {
    return zembrik::Error{last_error_text()};
  }
  return fd;
}

zembrik::Result<SocketAddress> local_address(int fd) {
  SocketAddress address;
  socklen_t length = static_cast<socklen_t>(address.capacity());
  if (::getsockname(fd, address.data(), &length) != 0) return zembrik::Error{last_error_text()};
  address.resize(length);
  return address;
}

zembrik::Status set_socket_timeout(int fd, int option, std::chrono::nanoseconds timeout) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(micros / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
  if (timeout > std::chrono::nanoseconds::zero() && tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;
  if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) return zembrik::Error{last_error_text()};
  return {};
}

std::optional<std::size_t> same_host_udp_payload(const SocketAddress& peer) {
  const bool v4 = peer.protocol() == boost::asio::ip::udp::v4();
  UniqueFd probe(::socket(peer.protocol().family(), SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!probe.valid() || ::connect(probe.get(), peer.data(), static_cast<socklen_t>(peer.size())) != 0) {
    return std::nullopt;
  }
  auto source = local_address(probe.get());
  if (!source || source.value().address() != peer.address()) return std::nullopt;
  int mtu = 0;
  socklen_t length = sizeof mtu;
  if (::getsockopt(probe.get(), v4 ? IPPROTO_IP : IPPROTO_IPV6, v4 ? IP_MTU : IPV6_MTU, &mtu, &length) != 0) {
    return std::nullopt;
  }
  const int headers = (v4 ? 20 : 40) + 8;
  if (mtu <= headers) return std::nullopt;
  return static_cast<std::size_t>(mtu - headers);
}

bool same_sender(const SocketAddress& a, const SocketAddress& b) {
  if (a.data()->sa_family != b.data()->sa_family) return false;
  if (a.data()->sa_family == AF_INET) {
    const auto* x = reinterpret_cast<const sockaddr_in*>(a.data());
    const auto* y = reinterpret_cast<const sockaddr_in*>(b.data());
    return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
  }
  const auto* x = reinterpret_cast<const sockaddr_in6*>(a.data());
  const auto* y = reinterpret_cast<const sockaddr_in6*>(b.data());
  return x->sin6_port == y->sin6_port && std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0 &&
         x->sin6_flowinfo == y->sin6_flowinfo && x->sin6_scope_id == y->sin6_scope_id;
}

}  // namespace vorlink::detail
