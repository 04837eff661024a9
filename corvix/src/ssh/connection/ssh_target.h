// Jump hosts: one piece of the comma-separated list as a hop, the whole chain,
// hop labels, and the saved fingerprint that each hop is checked against.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix::ssh {

struct SshHop {
  std::string host;
  std::string user;
  std::uint16_t port = 22;

  bool operator==(const SshHop&) const = default;
};

// "[user@]host[:port]", an IPv6 host in brackets; none when the host is empty.
std::optional<SshHop> parse_ssh_target(std::string_view piece, std::string_view default_user, std::uint16_t default_port);

// The hops of `jump_hosts`, nearest first. Hops without a user take the trimmed
// `jump_user`, or the target user when that is blank; without a port, `jump_port` or 22.
std::vector<SshHop> jump_chain(std::string_view jump_hosts, const std::optional<std::string>& jump_user,
                               const std::optional<std::uint16_t>& jump_port, std::string_view target_user);

// "jump host #n (host:port)", n counted from 1.
std::string hop_label(std::size_t n, const SshHop& hop);

// The fingerprint hop `index` (from 0) is checked against: a single value
// serves every hop, a comma list gives one per hop in order (blank or missing
// entries: none).
std::optional<std::string> hop_fingerprint(const std::optional<std::string>& saved, std::size_t index);

}  // namespace corvix::ssh
