#include "ssh/forward/socket_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <array>
#include <cstring>

#include "base/unicode_text.h"

namespace corvix::ssh {

std::string forward_host_or_loopback(const std::optional<std::string>& host) {
  const std::string trimmed = host ? std::string(zembrik::trim_white_space(*host)) : std::string();
  return trimmed.empty() ? "127.0.0.1" : trimmed;
}

Result<std::vector<LocalTarget>> resolve_socket_address(const std::string& host, std::uint16_t port, bool passive) {
  std::string name = host;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found); rc != 0)
    return Error{::gai_strerror(rc)};
  std::vector<LocalTarget> out;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    LocalTarget target;
    std::memcpy(&target.address, a->ai_addr, a->ai_addrlen);
    target.length = a->ai_addrlen;
    out.push_back(target);
  }
  ::freeaddrinfo(found);
  if (out.empty()) return Error{"No address resolved"};
  return out;
}

bool is_loopback(const LocalTarget& address) {
  if (address.address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address.address);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address.address);
    if (IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr) && v6.sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

TunnelOrigin origin_of(const LocalTarget& peer) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (peer.address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer.address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size());
    return {text.data(), ntohs(v4.sin_port)};
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer.address);
  ::inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size());
  return {text.data(), ntohs(v6.sin6_port)};
}

}  // namespace corvix::ssh
