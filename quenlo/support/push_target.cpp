#include "support/push_target.h"

#include <arpa/inet.h>

#include "platform/net.h"
#include "support/decimal.h"

namespace quenlo::support {

namespace {

using zembrik::Error;

constexpr std::string_view kLiteralSyntax = "invalid socket address syntax";

std::optional<std::uint16_t> parse_port(std::string_view text) {
  const auto port = parse_unsigned(text, 65535);
  if (!port) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

// Digits only, no sign: the form of a port in an address literal.
std::optional<std::uint16_t> literal_port(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  return parse_port(text);
}

}  // namespace

zembrik::Result<SocketAddress> parse_socket_literal(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return Error{std::string(kLiteralSyntax), zembrik::ErrorKind::invalid_data};
  const auto port = literal_port(text.substr(colon + 1));
  std::string host(text.substr(0, colon));
  if (port) {
    unsigned char bytes[16];
    if (host.find(':') == std::string::npos) {
      if (::inet_pton(AF_INET, host.c_str(), bytes) == 1) return SocketAddress{std::string(text)};
    } else if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
      const std::string inner = host.substr(1, host.size() - 2);
      if (::inet_pton(AF_INET6, inner.c_str(), bytes) == 1) return SocketAddress{std::string(text)};
    }
  }
  return Error{std::string(kLiteralSyntax), zembrik::ErrorKind::invalid_data};
}

zembrik::Result<SocketAddress> resolve_host_port(std::string_view text) {
  if (auto literal = parse_socket_literal(text)) return literal;
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos)
    return Error{"「" + std::string(text) + "」缺少端口（要写成 host:port）", zembrik::ErrorKind::invalid_data};
  const std::string host(text.substr(0, colon));
  const std::string port_text(text.substr(colon + 1));
  if (host.empty()) return Error{"「" + std::string(text) + "」的主机名为空", zembrik::ErrorKind::invalid_data};
  const auto port = parse_port(port_text);
  if (!port) return Error{"「" + port_text + "」的端口不是数字", zembrik::ErrorKind::invalid_data};
  auto resolved = platform::resolve_socket_address(host + ":" + std::to_string(*port));
  if (!resolved) {
    if (resolved.error() == "no address")
      return Error{"域名「" + host + "」没有解析到任何地址", zembrik::ErrorKind::not_found};
    return Error{"解析域名「" + host + "」失败：" + resolved.error(), zembrik::ErrorKind::not_found};
  }
  return SocketAddress{std::move(resolved).value()};
}

zembrik::Result<PushTarget> parse_push_target(std::string_view text) {
  const auto slash = text.find('/');
  const std::string_view address = text.substr(0, slash);
  auto resolved = resolve_host_port(address);
  if (!resolved)
    return Error{"「" + std::string(address) + "」不是合法的 host:port：" + resolved.error(), resolved.kind()};
  PushTarget target{std::move(resolved).value(), std::nullopt, std::nullopt};
  if (slash == std::string_view::npos) return target;
  const std::string_view rest = text.substr(slash + 1);
  const auto second = rest.find('/');
  const std::string_view room = rest.substr(0, second);
  if (room.empty()) return Error{"房间名不能为空", zembrik::ErrorKind::invalid_data};
  target.room = std::string(room);
  if (second != std::string_view::npos && second + 1 < rest.size()) target.token = std::string(rest.substr(second + 1));
  return target;
}

std::filesystem::path push_target_file() { return "/etc/quenlo/_proto_push.txt"; }

}  // namespace quenlo::support
