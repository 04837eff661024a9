#include "ssh/connection/host_key.h"

#include <openssl/evp.h>

#include <vector>

#include "base/unicode_text.h"
#include "core/base.h"

namespace corvix::ssh {

std::string fingerprint_of_digest(std::string_view digest) {
  std::vector<unsigned char> out(4 * ((digest.size() + 2) / 3) + 1);
  const int length = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(digest.data()),
                                     static_cast<int>(digest.size()));
  std::string text(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(length));
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

std::optional<HostKeyVerdict> judge_host_key(const std::string& fingerprint, const std::optional<std::string>& saved,
                                             KnownHosts known, const std::optional<std::string>& listed) {
  const std::string_view expected = saved ? trim_white_space(*saved) : std::string_view();
  if (!expected.empty()) {
    if (expected == fingerprint) return std::nullopt;
    return HostKeyVerdict{fingerprint, true, std::string(expected)};
  }
  switch (known) {
    case KnownHosts::listed:
      return std::nullopt;
    case KnownHosts::contradicted:
      return HostKeyVerdict{fingerprint, true, listed};
    case KnownHosts::unknown:
      break;
  }
  return HostKeyVerdict{fingerprint, false, std::nullopt};
}

std::string host_key_rejection(const HostKeyVerdict& verdict, std::string_view label) {
  return std::string(verdict.changed ? "SSH_HOST_KEY_CHANGED" : "SSH_HOST_KEY_UNTRUSTED") + ":" + verdict.fingerprint +
         ":" + std::string(label) + (verdict.changed && verdict.expected ? ":" + *verdict.expected : "");
}

}  // namespace corvix::ssh
