// IP socket addresses and their text form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/udp.hpp>

namespace vorlink {

using SocketAddress = boost::asio::ip::udp::endpoint;

// "a.b.c.d:port" or "[v6]:port"; none for anything else.
std::optional<SocketAddress> parse_socket_address(std::string_view text);

// The same form: "a.b.c.d:port" or "[v6]:port".
std::string socket_address_text(const SocketAddress& address);

}  // namespace vorlink
