// Addresses of the forwards: the host a forward names (loopback when blank),
// resolved to socket addresses, and the peer address told to the server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base.h"
#include "ssh/connection/ssh_connection.h"

namespace corvix::ssh {

// The trimmed host, or "127.0.0.1" when absent or blank.
std::string forward_host_or_loopback(const std::optional<std::string>& host);

// An address literal (IPv6 in brackets or not) or a name, with the port; the
// resolver's error text when nothing resolves.
Result<std::vector<LocalTarget>> resolve_socket_address(const std::string& host, std::uint16_t port, bool passive);

bool is_loopback(const LocalTarget& address);

// The IP address as text and the port of a peer.
TunnelOrigin origin_of(const LocalTarget& peer);

}  // namespace corvix::ssh
