// Host-key trust: the "SHA256:" fingerprint of a server key and the verdict
// against the tab's saved fingerprint or the user's known_hosts file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvix::ssh {

// What ~/.ssh/known_hosts says of the key: it lists it, it does not know the
// host, or it lists another key for the host.
enum class KnownHosts { listed, unknown, contradicted };

struct HostKeyVerdict {
  std::string fingerprint;
  bool changed = false;  // the key contradicts a saved fingerprint or a known_hosts entry
};

// "SHA256:" and the unpadded standard Base64 of the digest of the key blob.
std::string fingerprint_of_digest(std::string_view sha256_digest);

// None when the key is trusted. A saved fingerprint (trimmed; blank counts as
// none) decides alone, byte for byte; without one, known_hosts decides.
std::optional<HostKeyVerdict> judge_host_key(const std::string& fingerprint, const std::optional<std::string>& saved,
                                             KnownHosts known);

// "SSH_HOST_KEY_CHANGED:<fingerprint>:<label>" or "SSH_HOST_KEY_UNTRUSTED:…".
std::string host_key_rejection(const HostKeyVerdict& verdict, std::string_view label);

}  // namespace corvix::ssh
