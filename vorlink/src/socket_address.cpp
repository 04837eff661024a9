#include "vorlink/socket_address.h"

#include <charconv>

namespace vorlink {

namespace {

std::optional<unsigned short> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<unsigned short>(value);
}

}  // namespace

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  boost::system::error_code ec;
  if (text.starts_with('[')) {
    const auto close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    const auto address = boost::asio::ip::make_address_v6(std::string(text.substr(1, close - 1)), ec);
    const auto port = parse_port(text.substr(close + 2));
    if (ec || !port) return std::nullopt;
    return SocketAddress(address, *port);
  }
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto address = boost::asio::ip::make_address_v4(std::string(text.substr(0, colon)), ec);
  const auto port = parse_port(text.substr(colon + 1));
  if (ec || !port) return std::nullopt;
  return SocketAddress(address, *port);
}

std::string socket_address_text(const SocketAddress& address) {
  const std::string port = std::to_string(address.port());
  if (address.address().is_v6()) return "[" + address.address().to_string() + "]:" + port;
  return address.address().to_string() + ":" + port;
}

}  // namespace vorlink
