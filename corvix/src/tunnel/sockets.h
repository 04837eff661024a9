// TCP sockets that are close-on-exec from birth, which Asio's own open and
// accept do not give.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/base.h"

namespace corvix::tunnel {

// An unconnected IPv4 TCP socket.
Result<boost::asio::ip::tcp::socket> open_tcp_socket(const boost::asio::any_io_executor& executor);

// A listener on 127.0.0.1 at a port the system chooses.
Result<boost::asio::ip::tcp::acceptor> listen_loopback(const boost::asio::any_io_executor& executor);

// The next connection, as a socket on `executor`; the system's error otherwise.
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> accept_connection(
    boost::asio::ip::tcp::acceptor& acceptor, boost::asio::any_io_executor executor);

}  // namespace corvix::tunnel
