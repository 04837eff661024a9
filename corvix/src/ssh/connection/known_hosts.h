// The user's known_hosts file as libssh reads it, and the fingerprint of the
// key it lists for a host, shown beside a key that contradicts it.
#pragma once

#include <libssh/libssh.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/base.h"

namespace corvix::ssh {

// "~/.ssh/known_hosts"; empty without a home folder.
std::string known_hosts_path();

// The "SHA256:" fingerprint of a public key.
Result<std::string> key_fingerprint(ssh_key key);

// The fingerprint of the key `path` lists for host:port ("[host]:port" unless
// the port is 22, hashed entries too), one of the server key's type first;
// none when it lists none or cannot be read.
std::optional<std::string> listed_fingerprint(const std::string& path, const std::string& host, std::uint16_t port,
                                              ssh_key server_key);

}  // namespace corvix::ssh
