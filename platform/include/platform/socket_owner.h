// Who owns the other end of a TCP connection on this machine.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/result.h"

namespace platform {

// An IPv4 TCP endpoint in host byte order.
struct Ipv4Endpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
};

// The user id that owns the socket at `peer` whose connection reaches us at
// `local`: both ends on this machine (a loopback connection that we
// accepted). Asks the kernel's socket diagnostics (NETLINK_SOCK_DIAG), else
// reads /proc/net/tcp; fails when neither knows the socket.
Result<uid_t> local_peer_uid(Ipv4Endpoint peer, Ipv4Endpoint local);

}  // namespace platform
