#include "net/ws/base_url.h"

namespace corvix::ws {

namespace {

// A decimal number from 1 to 65535, optionally preceded by one "+".
bool read_port(std::string_view text, std::uint16_t& port) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

Result<BaseUrl> parse_base_url(std::string_view text) {
  const auto marker = text.find("://");
  if (marker == std::string_view::npos) return Error{"基址缺少协议头: " + std::string(text)};
  const std::string_view scheme = text.substr(0, marker);
  BaseUrl base{};
  if (scheme == "ws" || scheme == "http") {
    base.tls = false;
  } else if (scheme == "wss" || scheme == "https") {
    base.tls = true;
  } else {
    return Error{"不支持的协议: " + std::string(scheme)};
  }
  const std::string_view rest = text.substr(marker + 3);
  const auto slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  if (authority.empty()) return Error{"基址缺少主机: " + std::string(text)};

  // An IPv6 literal keeps its colons inside its brackets; any other host ends
  // at the last colon of the authority.
  std::string_view host = authority;
  std::string_view port_text;
  bool has_port = false;
  const auto close = authority.front() == '[' ? authority.find(']') : std::string_view::npos;
  if (close != std::string_view::npos) {
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Error{"端口不合法: " + std::string(after)};
      port_text = after.substr(1);
      has_port = true;
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port_text = authority.substr(colon + 1);
    has_port = true;
  }
  if (has_port) {
    if (!read_port(port_text, base.port)) return Error{"端口不合法: " + std::string(port_text)};
    if (host.empty()) return Error{"基址缺少主机: " + std::string(text)};
  } else {
    base.port = base.tls ? 443 : 80;
  }
  base.host = std::string(host);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  base.path = std::string(path);
  return base;
}

std::string_view bare_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::string host_header(const BaseUrl& base) {
  if (base.port == (base.tls ? 443 : 80)) return base.host;
  return base.host + ":" + std::to_string(base.port);
}

bool is_dns_name(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return false;
  std::size_t start = 0;
  while (start <= host.size()) {
    auto end = host.find('.', start);
    if (end == std::string_view::npos) end = host.size();
    const std::string_view label = host.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (const char c : label) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
      if (!ok) return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace corvix::ws
