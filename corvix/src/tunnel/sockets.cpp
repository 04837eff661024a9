#include "tunnel/sockets.h"

#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>

namespace corvix::tunnel {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

Error system_error(int number) { return Error{error_code(number, boost::system::system_category()).message()}; }

}  // namespace

Result<tcp::socket> open_tcp_socket(const asio::any_io_executor& executor) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return system_error(errno);
  return tcp::socket(executor, tcp::v4(), fd);
}

Result<tcp::acceptor> listen_loopback(const asio::any_io_executor& executor) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return system_error(errno);
  tcp::acceptor acceptor(executor, tcp::v4(), fd);
  error_code ec;
  acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) acceptor.non_blocking(true, ec);  // accept4 must not block the thread
  if (ec) return Error{ec.message()};
  return acceptor;
}

asio::awaitable<Result<tcp::socket>> accept_connection(tcp::acceptor& acceptor, asio::any_io_executor executor) {
  for (;;) {
    const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) co_return tcp::socket(executor, tcp::v4(), fd);
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) co_return system_error(errno);
    const auto [ec] = co_await acceptor.async_wait(tcp::acceptor::wait_read, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return Error{ec.message()};
  }
}

}  // namespace corvix::tunnel
