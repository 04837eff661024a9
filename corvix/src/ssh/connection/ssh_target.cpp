#include "ssh/connection/ssh_target.h"

#include <charconv>

#include "base/unicode_text.h"
#include "core/base.h"

namespace corvix::ssh {

namespace {

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    pieces.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return pieces;
    start = comma + 1;
  }
}

}  // namespace

std::optional<SshHop> parse_ssh_target(std::string_view piece, std::string_view default_user, std::uint16_t default_port) {
  std::string_view rest = trim_white_space(piece);
  std::string_view user;
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    user = trim_white_space(rest.substr(0, at));
    rest = trim_white_space(rest.substr(at + 1));
  }
  std::string_view host = rest;
  std::uint16_t port = default_port;
  const std::size_t close = rest.find(']');
  if (rest.starts_with('[') && close != std::string_view::npos) {
    host = rest.substr(1, close - 1);
    if (rest.size() > close + 1 && rest[close + 1] == ':') port = parse_port(rest.substr(close + 2)).value_or(default_port);
  } else if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    if (rest.substr(0, colon).find(':') == std::string_view::npos) {
      host = rest.substr(0, colon);
      port = parse_port(rest.substr(colon + 1)).value_or(default_port);
    }
  }
  host = trim_white_space(host);
  if (host.empty()) return std::nullopt;
  return SshHop{std::string(host), std::string(user.empty() ? default_user : user), port};
}

std::vector<SshHop> jump_chain(std::string_view jump_hosts, const std::optional<std::string>& jump_user,
                               const std::optional<std::uint16_t>& jump_port, std::string_view target_user) {
  const std::string_view trimmed_user = jump_user ? trim_white_space(*jump_user) : std::string_view();
  const std::string_view default_user = trimmed_user.empty() ? target_user : trimmed_user;
  std::vector<SshHop> chain;
  for (const std::string_view piece : split_commas(jump_hosts))
    if (auto hop = parse_ssh_target(piece, default_user, jump_port.value_or(22))) chain.push_back(std::move(*hop));
  return chain;
}

std::string hop_label(std::size_t n, const SshHop& hop) {
  return "jump host #" + std::to_string(n) + " (" + hop.host + ":" + std::to_string(hop.port) + ")";
}

std::optional<std::string> hop_fingerprint(const std::optional<std::string>& saved, std::size_t index) {
  if (!saved) return std::nullopt;
  const auto pieces = split_commas(*saved);
  if (pieces.size() == 1) return saved;
  if (index >= pieces.size()) return std::nullopt;
  return std::string(pieces[index]);
}

}  // namespace corvix::ssh
