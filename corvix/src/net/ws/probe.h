// Whether something on this machine accepts TCP connections on a port.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>

namespace corvix::ws {

// A TCP connection to 127.0.0.1 on `port` within 800 ms gives true; it is
// closed at once without sending anything. Port 0 gives false without trying;
// a refused or failed connection, and the time running out, give false.
boost::asio::awaitable<bool> probe_loopback_port(std::uint16_t port);

}  // namespace corvix::ws
