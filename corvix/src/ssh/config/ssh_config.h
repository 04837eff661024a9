// The hosts of the user's OpenSSH client configuration (~/.ssh/config), for
// importing them as tabs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record/record.h"
#include "core/base.h"

namespace corvix {

struct SshConfigHost {
  std::string host;  // the whole Host value, every pattern as written
  std::optional<std::string> host_name;
  std::optional<std::string> user;
  std::optional<std::uint16_t> port;
  std::optional<std::string> identity_file;  // home prefix expanded
  std::optional<std::string> proxy_jump;     // the first jump, "[user@]host[:port]"

  bool operator==(const SshConfigHost&) const = default;
};

// "~" and a "~/" prefix become $HOME; any other path, or no $HOME, stays.
std::string expand_home(std::string_view path);

// One entry per Host line, in file order; lines before the first Host line,
// unknown keywords (Include and Match among them) and "keyword=value" lines are
// skipped.
std::vector<SshConfigHost> parse_ssh_config(std::string_view text);

// ~/.ssh/config parsed; empty when there is no such file.
Result<std::vector<SshConfigHost>> ssh_config_hosts();

std::string ssh_config_hosts_to_json(const std::vector<SshConfigHost>& hosts);

}  // namespace corvix

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::SshConfigHost, host, (host_name, nullable), (user, nullable), (port, nullable),
               (identity_file, nullable), (proxy_jump, nullable));

}  // namespace zembrik::record
