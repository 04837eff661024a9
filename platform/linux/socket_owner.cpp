#include "platform/socket_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

namespace {

// The socket of `peer` as the kernel's diagnostics see it: its source is the
// peer, its destination us.
std::optional<uid_t> uid_by_netlink(Ipv4Endpoint peer, Ipv4Endpoint local) {
  UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd) return std::nullopt;
  const timeval limit{1, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST;
  query.request.sdiag_family = AF_INET;
  query.request.sdiag_protocol = IPPROTO_TCP;
  query.request.idiag_states = ~0u;
  query.request.id.idiag_sport = htons(peer.port);
  query.request.id.idiag_dport = htons(local.port);
  query.request.id.idiag_src[0] = htonl(peer.address);
  query.request.id.idiag_dst[0] = htonl(local.address);
  query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return std::nullopt;

  alignas(nlmsghdr) char answer[8192];
  const ssize_t n = ::recv(fd.get(), answer, sizeof answer, 0);
  if (n <= 0) return std::nullopt;
  const auto total = static_cast<std::size_t>(n);
  for (std::size_t offset = 0; offset + sizeof(nlmsghdr) <= total;) {
    nlmsghdr header;
    std::memcpy(&header, answer + offset, sizeof header);
    if (header.nlmsg_len < sizeof header || header.nlmsg_len > total - offset) return std::nullopt;
    if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // NLMSG_ERROR, NLMSG_DONE
    if (header.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
    inet_diag_msg message;
    std::memcpy(&message, answer + offset + NLMSG_HDRLEN, sizeof message);
    if (ntohs(message.id.idiag_sport) == peer.port && ntohs(message.id.idiag_dport) == local.port)
      return message.idiag_uid;
    offset += NLMSG_ALIGN(header.nlmsg_len);
  }
  return std::nullopt;
}

// /proc/net/tcp lists "sl local rem st tx:rx tr:when retrnsmt uid ...", the
// addresses as hexadecimal in the kernel's (network) byte order.
std::optional<uid_t> uid_by_proc(Ipv4Endpoint peer, Ipv4Endpoint local) {
  std::ifstream table("/proc/net/tcp");
  if (!table) return std::nullopt;
  std::string line;
  std::getline(table, line);
  for (int rows = 0; rows < 1000000 && std::getline(table, line); ++rows) {
    unsigned slot = 0, source = 0, source_port = 0, target = 0, target_port = 0, state = 0, uid = 0;
    unsigned long queues[2] = {0, 0}, timer[2] = {0, 0}, retransmits = 0;
    if (std::sscanf(line.c_str(), " %u: %8X:%4X %8X:%4X %2X %lX:%lX %lX:%lX %lX %u", &slot, &source, &source_port,
                    &target, &target_port, &state, &queues[0], &queues[1], &timer[0], &timer[1], &retransmits,
                    &uid) != 12)
      continue;
    if (ntohl(source) == peer.address && source_port == peer.port && ntohl(target) == local.address &&
        target_port == local.port)
      return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

}  // namespace

Result<uid_t> local_peer_uid(Ipv4Endpoint peer, Ipv4Endpoint local) {
  if (const auto uid = uid_by_netlink(peer, local)) return *uid;
  if (const auto uid = uid_by_proc(peer, local)) return *uid;
  return Error{"the owner of the connecting socket is unknown", ErrorKind::not_found};
}

}  // namespace platform
