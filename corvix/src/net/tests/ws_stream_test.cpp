// The client against a Boost.Beast server on loopback: messages both ways,
// Ping and Close, reads raced against a timer; and the loopback port probe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <string>
#include <thread>

#include "beast_server.h"
#include "net/ws/probe.h"
#include "net/ws/stream.h"
#include "tests/support/eventually.h"
#include "ws_test_support.h"

namespace corvix::ws {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using testing::BeastServer;
using testing::run_coroutine;
using Kind = WsMessage::Kind;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

BaseUrl base_of(const BeastServer& server) { return BaseUrl{"127.0.0.1", server.port(), "", false}; }

TEST(WsStreamTest, EchoesTextBinaryAndLargeMessages) {
  BeastServer server;
  run_coroutine([&]() -> asio::awaitable<void> {
    auto connected = co_await ws_connect(base_of(server), "/echo");
    CO_REQUIRE(connected);
    WsStream ws = std::move(connected.value());
    EXPECT_TRUE(co_await ws.async_send(Opcode::text, "hello"));
    auto m = co_await ws.async_read();
    CO_REQUIRE(m);
    EXPECT_EQ(m.value(), (WsMessage{Kind::text, "hello"}));
    std::string large(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 13);
    EXPECT_TRUE(co_await ws_send_binary(ws, large));
    EXPECT_TRUE(co_await ws_send_binary(ws, ""));
    m = co_await ws_read_message(ws);
    CO_REQUIRE(m);
    EXPECT_EQ(m.value().kind, Kind::binary);
    EXPECT_TRUE(m.value().payload == large);
    m = co_await ws.async_read();
    CO_REQUIRE(m);
    EXPECT_EQ(m.value(), (WsMessage{Kind::binary, ""}));
    // Our Ping is answered by the server's Pong.
    EXPECT_TRUE(co_await ws.async_send(Opcode::ping, "p1"));
    m = co_await ws.async_read();
    CO_REQUIRE(m);
    EXPECT_EQ(describe(m.value()), "Pong([112, 49])");
  });
}

TEST(WsStreamTest, SendsFromManyTasksArriveWhole) {
  BeastServer server;
  run_coroutine([&]() -> asio::awaitable<void> {
    auto connected = co_await ws_connect(base_of(server), "/echo");
    CO_REQUIRE(connected);
    WsStream ws = std::move(connected.value());
    const auto executor = co_await asio::this_coro::executor;
    constexpr int kTasks = 8, kEach = 50;
    for (int t = 0; t < kTasks; ++t)
      asio::co_spawn(
          executor,
          [&ws, t]() -> asio::awaitable<void> {
            for (int i = 0; i < kEach; ++i) {
              const std::string text = std::to_string(t) + ":" + std::to_string(i) + std::string(1000 * (i % 5), 'z');
              EXPECT_TRUE(co_await ws.async_send(Opcode::text, text));
            }
          },
          asio::detached);
    std::vector<int> next(kTasks, 0);
    for (int n = 0; n < kTasks * kEach; ++n) {
      auto m = co_await ws.async_read();
      CO_REQUIRE(m);
      const std::string& text = m.value().payload;
      const int t = std::stoi(text);
      const int i = std::stoi(text.substr(text.find(':') + 1));
      EXPECT_EQ(i, next[t]++);  // each task's messages in its order, each whole
      EXPECT_EQ(text.size(), text.find(':') + 1 + std::to_string(i).size() + 1000 * (i % 5));
    }
  });
}

TEST(WsStreamTest, PingIsAnsweredAndHandedOn) {
  BeastServer server;
  run_coroutine([&]() -> asio::awaitable<void> {
    auto connected = co_await ws_connect(base_of(server), "/ping");
    CO_REQUIRE(connected);
    WsStream ws = std::move(connected.value());
    auto m = co_await ws.async_read();
    CO_REQUIRE(m);
    EXPECT_EQ(m.value(), (WsMessage{Kind::ping, "beast-ping"}));
    EXPECT_TRUE(co_await ws.async_send(Opcode::text, "next"));
    m = co_await ws.async_read();
    CO_REQUIRE(m);
    EXPECT_EQ(m.value().payload, "pong:beast-ping");
  });
}

TEST(WsStreamTest, ServerCloseIsAnsweredWithItsStatus) {
  BeastServer server;
  run_coroutine([&]() -> asio::awaitable<void> {
    auto connected = co_await ws_connect(base_of(server), "/close");
    CO_REQUIRE(connected);
    WsStream ws = std::move(connected.value());
    auto m = co_await ws.async_read();
    CO_REQUIRE(m);
    EXPECT_EQ(m.value().kind, Kind::close);
    EXPECT_EQ(m.value().close_code(), 1001);
    EXPECT_EQ(m.value().close_reason(), "going away");
    m = co_await ws.async_read();
    EXPECT_EQ(m.ok() ? "" : m.error(), "连接已被对端关闭");
    const auto again = co_await ws.async_read();  // the end stays
    EXPECT_EQ(again.ok() ? "" : again.error(), "连接已被对端关闭");
    const auto sent = co_await ws.async_send(Opcode::text, "late");
    EXPECT_FALSE(sent);
  });
  // The server's thread notes the answer once its close has ended the connection.
  zembrik::testing::eventually([&] { return server.answered_close_code() != 0; }, 3s);
  EXPECT_EQ(server.answered_close_code(), 1001);
}

TEST(WsStreamTest, ReadsRacedAgainstATimerLoseNothing) {
  BeastServer server;
  constexpr int kCount = 1500;
  run_coroutine(
      [&]() -> asio::awaitable<void> {
        auto connected = co_await ws_connect(base_of(server), "/fragments?n=" + std::to_string(kCount));
        CO_REQUIRE(connected);
        co_await testing::race_reads(connected.value(), kCount);
      },
      60s);
}

TEST(WsStreamTest, ReadsRacedOnAThreadPoolStrandLoseNothing) {
  BeastServer server;
  constexpr int kCount = 1500;
  testing::run_coroutine_on_pool(
      [&]() -> asio::awaitable<void> {
        auto connected = co_await ws_connect(base_of(server), "/fragments?n=" + std::to_string(kCount));
        CO_REQUIRE(connected);
        co_await testing::race_reads(connected.value(), kCount);
      },
      4, 60s);
}

TEST(WsStreamTest, AConnectRacedAgainstATimerIsAbandoned) {
  // A listener that never answers the upgrade.
  asio::io_context io;
  asio::ip::tcp::acceptor silent(io, {asio::ip::address_v4::loopback(), 0});
  const std::uint16_t port = silent.local_endpoint().port();
  run_coroutine([&]() -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 200ms);
    const auto start = std::chrono::steady_clock::now();
    auto winner = co_await (ws_connect(BaseUrl{"127.0.0.1", port, "", false}, "/") || timer.async_wait(kTuple));
    EXPECT_EQ(winner.index(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  });
}

// --- the port probe ----------------------------------------------------------------

bool probe(std::uint16_t port, std::chrono::milliseconds* took = nullptr) {
  bool answer = false;
  run_coroutine([&]() -> asio::awaitable<void> {
    const auto start = std::chrono::steady_clock::now();
    answer = co_await probe_loopback_port(port);
    if (took) *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  });
  return answer;
}

TEST(ProbeTest, PortZeroIsNeverTried) {
  std::chrono::milliseconds took{};
  EXPECT_FALSE(probe(0, &took));
  EXPECT_LT(took, 5ms);
}

TEST(ProbeTest, AListenerAnswersAndSeesAConnectionWithoutData) {
  asio::io_context io;
  asio::ip::tcp::acceptor listener(io, {asio::ip::address_v4::loopback(), 0});
  std::chrono::milliseconds took{};
  EXPECT_TRUE(probe(listener.local_endpoint().port(), &took));
  EXPECT_LT(took, 300ms);
  asio::ip::tcp::socket accepted(io);
  listener.accept(accepted);
  char byte;
  boost::system::error_code ec;
  EXPECT_EQ(asio::read(accepted, asio::buffer(&byte, 1), ec), 0u);
  EXPECT_EQ(ec, asio::error::eof);
}

TEST(ProbeTest, AClosedPortAnswersFalse) {
  std::uint16_t port = 0;
  {
    asio::io_context io;
    asio::ip::tcp::acceptor gone(io, {asio::ip::address_v4::loopback(), 0});
    port = gone.local_endpoint().port();
  }
  std::chrono::milliseconds took{};
  EXPECT_FALSE(probe(port, &took));
  EXPECT_LT(took, 900ms);
}

TEST(ProbeTest, AFullBacklogAnswersFalseAfterTheTimeLimit) {
  // A listener that never accepts, its queue filled until connections hang.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t size = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  std::vector<int> fillers;
  bool hanging = false;
  for (int i = 0; i < 16 && !hanging; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    fillers.push_back(fd);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    pollfd p{fd, POLLOUT, 0};
    hanging = ::poll(&p, 1, 200) == 0;
  }
  ASSERT_TRUE(hanging) << "the backlog did not fill";
  std::chrono::milliseconds took{};
  EXPECT_FALSE(probe(ntohs(address.sin_port), &took));
  EXPECT_GE(took, 780ms);
  EXPECT_LT(took, 1500ms);
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

}  // namespace
}  // namespace corvix::ws
