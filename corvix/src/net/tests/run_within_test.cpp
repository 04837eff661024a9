// One operation of a stream on a caller-driven io_context within a limit,
// against a loopback peer.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>

#include <chrono>

#include "net/run_within.h"

namespace corvix::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int loopback_fd() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); }

// A listener on 127.0.0.1 and a client stream not yet connected to it.
struct Loopback {
  Loopback() {
    listener.bind({asio::ip::address_v4::loopback(), 0});
    listener.listen();
    client.socket().assign(tcp::v4(), loopback_fd());
  }
  tcp::socket accept() {
    return tcp::socket(io, tcp::v4(), ::accept4(listener.native_handle(), nullptr, nullptr, SOCK_CLOEXEC));
  }

  asio::io_context io;
  tcp::acceptor listener{io, tcp::v4(), loopback_fd()};
  beast::tcp_stream client{io};
};

// A read that the peer never answers, with the limit as given; `due` is no
// later than the limit's end.
template <class Limit>
void expect_unanswered_read_times_out(Limit limit, Clock::time_point due) {
  Loopback loopback;
  loopback.client.socket().connect(loopback.listener.local_endpoint());
  const tcp::socket silent = loopback.accept();
  char byte = 0;
  const auto ec = run_within(loopback.io, loopback.client, limit,
                             [&](auto done) { loopback.client.async_read_some(asio::buffer(&byte, 1), done); });
  EXPECT_EQ(ec, asio::error::timed_out) << ec.message();
  EXPECT_GE(Clock::now(), due);
  EXPECT_FALSE(loopback.client.socket().is_open());
}

TEST(RunWithin, AnUnansweredReadEndsAsTimedOutWithItsStreamClosedOnceTheLimitPasses) {
  expect_unanswered_read_times_out(150ms, Clock::now() + 150ms);
  const auto deadline = Clock::now() + 150ms;
  expect_unanswered_read_times_out(deadline, deadline);
}

TEST(RunWithin, AnOperationThatCompletesGivesItsOwnResultAndLeavesTheStreamOpen) {
  Loopback loopback;
  const auto connected = run_within(loopback.io, loopback.client, 10s, [&](auto done) {
    loopback.client.async_connect(loopback.listener.local_endpoint(), done);
  });
  EXPECT_FALSE(connected) << connected.message();
  loopback.accept().close();
  char byte = 0;
  const auto read = run_within(loopback.io, loopback.client, Clock::now() + 10s,
                               [&](auto done) { loopback.client.async_read_some(asio::buffer(&byte, 1), done); });
  EXPECT_EQ(read, asio::error::eof) << read.message();
  EXPECT_TRUE(loopback.client.socket().is_open());
}

}  // namespace
}  // namespace corvix::net
