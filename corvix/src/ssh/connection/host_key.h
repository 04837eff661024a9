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
  std::optional<std::string> expected;  // what it contradicts, when known
};

// "SHA256:" and the unpadded standard Base64 of the digest of the key blob.
std::string fingerprint_of_digest(std::string_view sha256_digest);

// None when the key is trusted. A saved fingerprint (trimmed; blank counts as
// none) decides alone, byte for byte; without one, known_hosts decides
// (`listed`: the fingerprint of the key it lists instead, when known).
std::optional<HostKeyVerdict> judge_host_key(const std::string& fingerprint, const std::optional<std::string>& saved,
                                             KnownHosts known, const std::optional<std::string>& listed);

// "SSH_HOST_KEY_UNTRUSTED:<fingerprint>:<label>", or for a changed key
// "SSH_HOST_KEY_CHANGED:<fingerprint>:<label>:<expected fingerprint>" (the
// last part only when known). A fingerprint holds no ":", so a reader finds
// the expected one at the end whatever the label holds.
std::string host_key_rejection(const HostKeyVerdict& verdict, std::string_view label);

}  // namespace corvix::ssh
