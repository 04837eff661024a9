#include "ssh/connection/known_hosts.h"

#include <cstdlib>
#include <sstream>

#include "platform/files.h"
#include "ssh/connection/host_key.h"

namespace corvix::ssh {

namespace {

constexpr std::uint64_t kKnownHostsLimit = 4 << 20;

}  // namespace

std::string known_hosts_path() {
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) + "/.ssh/known_hosts" : std::string();
}

Result<std::string> key_fingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  std::size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK)
    return Error{"the host key could not be hashed"};
  std::string digest(reinterpret_cast<const char*>(hash), length);
  ssh_clean_pubkey_hash(&hash);
  return fingerprint_of_digest(digest);
}

std::optional<std::string> listed_fingerprint(const std::string& path, const std::string& host, std::uint16_t port,
                                              ssh_key server_key) {
  if (path.empty()) return std::nullopt;
  const auto read = platform::read_file_capped(path, kKnownHostsLimit);
  if (!read || read.value().too_large) return std::nullopt;
  const std::string name = port == 22 ? host : "[" + host + "]:" + std::to_string(port);
  std::optional<std::string> other_type;
  std::istringstream lines(read.value().bytes);
  for (std::string line; std::getline(lines, line);) {
    ssh_knownhosts_entry* entry = nullptr;
    if (ssh_known_hosts_parse_line(name.c_str(), line.c_str(), &entry) != SSH_OK || !entry) {
      SSH_KNOWNHOSTS_ENTRY_FREE(entry);
      continue;
    }
    const bool same_type = ssh_key_type(entry->publickey) == ssh_key_type(server_key);
    auto fingerprint = key_fingerprint(entry->publickey);
    SSH_KNOWNHOSTS_ENTRY_FREE(entry);
    if (!fingerprint) continue;
    if (same_type) return fingerprint.value();
    if (!other_type) other_type = fingerprint.value();
  }
  return other_type;
}

}  // namespace corvix::ssh
