#include "ssh/config/ssh_config.h"

#include <cstdlib>

#include "platform/files.h"
#include "base/unicode_text.h"
#include "core/base.h"

namespace corvix {

namespace {

constexpr std::uint64_t kConfigLimit = 16 * 1024 * 1024;

bool same_keyword(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::uint16_t> parse_port(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty() || value.size() > 5) return std::nullopt;
  std::uint32_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (number > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(number);
}

// The first jump as the tab's jump list takes it, user and port kept:
// "user@host:port,next" gives "user@host:port"; none when it names no host.
std::optional<std::string> first_jump(std::string_view value) {
  const std::string_view first = trim_white_space(value.substr(0, value.find(',')));
  std::string_view host = first;
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (host.substr(0, host.find(':')).empty()) return std::nullopt;
  return std::string(first);
}

}  // namespace

std::string expand_home(std::string_view path) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::string(path);
  if (path == "~") return home;
  if (path.rfind("~/", 0) == 0) return (std::filesystem::path(home) / path.substr(2)).string();
  return std::string(path);
}

std::vector<SshConfigHost> parse_ssh_config(std::string_view text) {
  std::vector<SshConfigHost> hosts;
  std::optional<SshConfigHost> open;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_white_space(line);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t split = line.find_first_of(" \t");
    if (split == std::string_view::npos) continue;
    const std::string_view keyword = trim_white_space(line.substr(0, split));
    const std::string value(trim_white_space(line.substr(split + 1)));
    if (same_keyword(keyword, "Host")) {
      if (open) hosts.push_back(std::move(*open));
      open = SshConfigHost{value, {}, {}, {}, {}, {}};
      continue;
    }
    if (!open) continue;
    if (same_keyword(keyword, "User")) {
      open->user = value;
    } else if (same_keyword(keyword, "Port")) {
      open->port = parse_port(value);
    } else if (same_keyword(keyword, "HostName")) {
      open->host_name = value;
    } else if (same_keyword(keyword, "ProxyJump")) {
      if (auto jump = first_jump(value)) open->proxy_jump = std::move(jump);
    } else if (same_keyword(keyword, "IdentityFile")) {
      open->identity_file = expand_home(value);
    }
  }
  if (open) hosts.push_back(std::move(*open));
  return hosts;
}

Result<std::vector<SshConfigHost>> ssh_config_hosts() {
  const std::string path = expand_home("~/.ssh/config");
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::vector<SshConfigHost>{};
  auto read = platform::read_file_capped(path, kConfigLimit);
  if (!read) return read.failure().with_context("Failed to read " + path);
  if (read.value().too_large) return Error{"Failed to read " + path + ": the file is larger than 16 MiB"};
  if (!is_utf8(read.value().bytes)) return Error{"Failed to read " + path + ": stream did not contain valid UTF-8"};
  return parse_ssh_config(read.value().bytes);
}

std::string ssh_config_hosts_to_json(const std::vector<SshConfigHost>& hosts) {
  return record::to_text(hosts, record::Style::compact);
}

}  // namespace corvix
