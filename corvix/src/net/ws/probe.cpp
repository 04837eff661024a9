#include "net/ws/probe.h"

#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

namespace corvix::ws {

namespace asio = boost::asio;
using asio::ip::tcp;

asio::awaitable<bool> probe_loopback_port(std::uint16_t port) {
  if (port == 0) co_return false;
  const auto executor = co_await asio::this_coro::executor;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) co_return false;
  tcp::socket socket(executor, tcp::v4(), fd);
  // The timer starts before the attempt.
  asio::steady_timer timer(executor, std::chrono::milliseconds(800));
  using namespace asio::experimental::awaitable_operators;
  constexpr auto token = asio::as_tuple(asio::use_awaitable);
  const auto outcome = co_await (socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), token) ||
                                 timer.async_wait(token));
  boost::system::error_code ignored;
  socket.close(ignored);
  co_return outcome.index() == 0 && !std::get<0>(std::get<0>(outcome));
}

}  // namespace corvix::ws
