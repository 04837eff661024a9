// Forwards of one connection against a loopback sshd: the SOCKS5 handshake,
// a dynamic forward that curl goes through, a local forward carrying 50 MB
// both ways, a remote forward on a fixed port, and the binds that are refused.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>

#include "loopback_port.h"
#include "loopback_servers.h"
#include "signed_in_connection.h"
#include "ssh/forward/forward_listeners.h"
#include "ssh/forward/remote_forwards.h"
#include "ssh/forward/socket_address.h"
#include "ssh/forward/socks5.h"
#include "store_fixture.h"
#include "tests/support/eventually.h"

namespace corvix::ssh {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::free_loopback_port;

int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  return fd;
}

// What the peer sends until it closes (or `limit` bytes).
std::string read_until_closed(int fd, std::size_t limit = 1 << 20) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; out.size() < limit && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

std::string hex(std::string_view bytes) {
  std::string out;
  char digits[3];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    out += digits;
  }
  return out;
}

SshPortForward forward(std::string type, std::optional<std::string> local_host, std::uint16_t local_port,
                       std::optional<std::uint16_t> remote_port = std::nullopt) {
  return {"f", std::move(type), std::move(local_host), local_port, "127.0.0.1", remote_port, true};
}

TEST(Socks5, HandshakeAnswersByTheRules) {
  struct Case {
    std::string name;
    std::string client;   // everything the client sends
    std::string replies;  // everything it gets back
    bool closes;
    std::optional<Socks5Target> connect;
  };
  const std::string hello("\x05\x01\x00", 3);
  const std::string ok("\x05\x00", 2);
  const std::string v4_request("\x05\x01\x00\x01\x7f\x00\x00\x01\x1f\x90", 10);
  const std::vector<Case> cases{
      {"IPv4 connect", hello + v4_request, ok, false, Socks5Target{"127.0.0.1", 8080}},
      {"name connect", hello + std::string("\x05\x01\x00\x03\x04h\xffst\x01\xbb", 11), ok, false,
       Socks5Target{"h\xef\xbf\xbdst", 443}},
      {"IPv6 connect",
       hello + std::string("\x05\x01\x00\x04\x20\x01\x0d\xb8", 8) + std::string(11, '\0') + std::string("\x01\x01\xbb", 3),
       ok, false, Socks5Target{"2001:db8::1", 443}},
      {"only username and password offered", std::string("\x05\x01\x02", 3), std::string("\x05\xff", 2), true, {}},
      {"BIND", hello + std::string("\x05\x02\x00\x01\x7f\x00\x00\x01\x00\x50", 10), ok + socks5_reply(7), true, {}},
      {"UDP ASSOCIATE", hello + std::string("\x05\x03\x00\x01\x7f\x00\x00\x01\x00\x50", 10), ok + socks5_reply(7), true, {}},
      {"unknown address type wins over the command", hello + std::string("\x05\x02\x00\x02", 4), ok + socks5_reply(8),
       true, {}},
      {"version 4", std::string("\x04\x01", 2), "", true, {}},
      {"no methods", std::string("\x05\x00", 2), "", true, {}},
      {"empty name", hello + std::string("\x05\x01\x00\x03\x00", 5), ok, true, {}},
  };
  for (const auto& c : cases) {
    Socks5Handshake socks;
    std::string replies;
    bool closed = false;
    std::optional<Socks5Target> target;
    std::size_t at = 0;
    while (!closed && !target && at < c.client.size()) {
      ASSERT_GT(socks.wanted(), 0u) << c.name;
      // One byte at a time: the handshake never asks for more than its message.
      auto step = socks.take(c.client.substr(at++, 1));
      replies += step.reply;
      closed = step.close;
      target = step.connect;
    }
    EXPECT_EQ(at, c.client.size()) << c.name;
    EXPECT_EQ(hex(replies), hex(c.replies)) << c.name;
    EXPECT_EQ(closed, c.closes) << c.name;
    EXPECT_EQ(target, c.connect) << c.name;
  }
  EXPECT_EQ(hex(socks5_reply(7)), "05070001000000000000");
}

TEST(ForwardAddress, BlankHostsAreLoopback) {
  EXPECT_EQ(forward_host_or_loopback(std::nullopt), "127.0.0.1");
  EXPECT_EQ(forward_host_or_loopback("  "), "127.0.0.1");
  EXPECT_EQ(forward_host_or_loopback(" 0.0.0.0 "), "0.0.0.0");
  const auto v6 = resolve_socket_address("[::1]", 80, true);
  ASSERT_TRUE(v6) << v6.error();
  EXPECT_TRUE(is_loopback(v6.value().front()));
  EXPECT_FALSE(is_loopback(resolve_socket_address("0.0.0.0", 80, true).value().front()));
}

using ForwardTest = testing::SignedInConnection;

TEST_F(ForwardTest, CurlReachesAPageThroughADynamicForward) {
  LoopbackServer http([](int fd) { testing::serve_page(fd, "hello through socks\n"); });
  const std::uint16_t socks_port = free_loopback_port();
  auto listeners = ForwardListeners::start(connection_, {"t1", {}}, {forward("dynamic", "", socks_port)});
  ASSERT_TRUE(listeners);
  const std::string page = testing::run(
      "/usr/bin/curl", {"-sS", "--max-time", "30", "--socks5-hostname", "127.0.0.1:" + std::to_string(socks_port),
                        "http://localhost:" + std::to_string(http.port()) + "/"});
  EXPECT_NE(page.find("hello through socks"), std::string::npos) << page;
}

TEST_F(ForwardTest, SocksRefusalsAndNonLoopbackBinds) {
  const std::uint16_t socks_port = free_loopback_port();
  testing::LogCapture logs;
  // A SOCKS proxy on every interface is refused; the loopback one starts.
  auto listeners = ForwardListeners::start(connection_, {"t2", {}},
                                           {forward("dynamic", "0.0.0.0", free_loopback_port()),
                                            forward("dynamic", "127.0.0.1", socks_port)});
  ASSERT_TRUE(listeners);
  EXPECT_TRUE(logs.has_line_starting("[SSH] dynamic forward refused: 0.0.0.0:"));
  EXPECT_FALSE(ForwardListeners::start(connection_, {"t2", {}}, {forward("dynamic", "0.0.0.0", free_loopback_port())}));

  const int only_password = connect_loopback(socks_port);
  ASSERT_EQ(::send(only_password, "\x05\x01\x02", 3, MSG_NOSIGNAL), 3);
  EXPECT_EQ(hex(read_until_closed(only_password)), "05ff");
  ::close(only_password);

  // Nothing listens there: the server refuses the channel, the client gets reply 5.
  const int refused = connect_loopback(socks_port);
  const std::uint16_t closed_port = free_loopback_port();
  std::string request("\x05\x01\x00\x05\x01\x00\x01\x7f\x00\x00\x01", 11);
  request += static_cast<char>(closed_port >> 8);
  request += static_cast<char>(closed_port & 0xff);
  ASSERT_EQ(::send(refused, request.data(), request.size(), MSG_NOSIGNAL), 13);
  EXPECT_EQ(hex(read_until_closed(refused)), "0500" + hex(socks5_reply(5)));
  ::close(refused);
}

// The method-selection answer a client gets for "05 01 00", and how long it took.
std::pair<std::string, std::chrono::steady_clock::duration> greet(std::uint16_t port) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = connect_loopback(port);
  std::string answer;
  if (::send(fd, "\x05\x01\x00", 3, MSG_NOSIGNAL) == 3) {
    char buffer[2];
    for (ssize_t n; answer.size() < 2 && (n = ::read(fd, buffer, 2 - answer.size())) > 0;)
      answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {hex(answer), std::chrono::steady_clock::now() - start};
}

TEST_F(ForwardTest, IdleSocksClientsDelayNoOtherHandshake) {
  const std::uint16_t socks_port = free_loopback_port();
  auto listeners = ForwardListeners::start(connection_, {"t5", {}}, {forward("dynamic", "", socks_port)});
  ASSERT_TRUE(listeners);
  std::vector<int> idle;
  for (int round = 0; round < 2; ++round) {
    // More idle clients than there are handshake slots, then a real one.
    for (std::size_t i = 0; i < ForwardListeners::kPendingLimit + 36; ++i) idle.push_back(connect_loopback(socks_port));
    const auto [answer, took] = greet(socks_port);
    EXPECT_EQ(answer, "0500") << round;
    EXPECT_LT(took, 3s) << round;
  }
  // The idle client that waited longest lost its slot and was closed.
  timeval limit{5, 0};
  ::setsockopt(idle.front(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  char byte;
  EXPECT_EQ(::read(idle.front(), &byte, 1), 0);
  for (const int fd : idle) ::close(fd);
}

TEST_F(ForwardTest, LocalForwardCarriesFiftyMegabytesIntact) {
  LoopbackServer echo = LoopbackServer::echo();
  const std::uint16_t port = free_loopback_port();
  auto listeners = ForwardListeners::start(connection_, {"t3", {}}, {forward("local", std::nullopt, port, echo.port())});
  ASSERT_TRUE(listeners);
  const int fd = connect_loopback(port);
  constexpr std::size_t kTotal = 50u << 20;
  std::thread writer([fd] {
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
    for (std::size_t sent = 0; sent < kTotal; sent += block.size()) {
      block[0] = static_cast<char>(sent >> 20);  // every megabyte differs
      for (std::string_view rest = block; !rest.empty();) {
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
    }
    ::shutdown(fd, SHUT_WR);
  });
  auto digest = [](auto feed) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    feed(ctx);
    unsigned char out[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, out, &length);
    EVP_MD_CTX_free(ctx);
    return hex(std::string_view(reinterpret_cast<char*>(out), length));
  };
  std::size_t received = 0;
  const std::string got = digest([&](EVP_MD_CTX* ctx) {
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0; received += static_cast<std::size_t>(n))
      EVP_DigestUpdate(ctx, buffer, static_cast<std::size_t>(n));
  });
  writer.join();
  ::close(fd);
  const std::string sent = digest([](EVP_MD_CTX* ctx) {
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
    for (std::size_t at = 0; at < kTotal; at += block.size()) {
      block[0] = static_cast<char>(at >> 20);
      EVP_DigestUpdate(ctx, block.data(), block.size());
    }
  });
  EXPECT_EQ(received, kTotal);
  EXPECT_EQ(got, sent);
}

// Whether something accepts connections on 127.0.0.1:`port`.
bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

TEST_F(ForwardTest, OnlyCompleteEnabledForwardsListenAndClosingStopsOnlyTheAccepting) {
  LoopbackServer echo = LoopbackServer::echo();
  const std::uint16_t disabled_port = free_loopback_port(), no_target_port = free_loopback_port(),
                      shared_port = free_loopback_port();
  SshPortForward disabled = forward("local", std::nullopt, disabled_port, echo.port());
  disabled.enabled = false;
  SshPortForward no_local_port = forward("local", std::nullopt, 0, echo.port());
  no_local_port.localPort = std::nullopt;
  const SshPortForward no_remote_port = forward("local", std::nullopt, no_target_port);
  const SshPortForward first = forward("local", "127.0.0.1", shared_port, echo.port());
  const SshPortForward twin = forward("local", "127.0.0.1", shared_port, echo.port());
  testing::LogCapture logs;
  auto listeners = ForwardListeners::start(connection_, {"t6", {}}, {disabled, no_local_port, no_remote_port, first, twin});
  ASSERT_TRUE(listeners);
  EXPECT_FALSE(accepts(disabled_port));
  EXPECT_FALSE(accepts(no_target_port));
  std::vector<std::string> logged;
  for (const std::string& line : logs.lines())
    if (line.starts_with("[SSH] ")) logged.push_back(line.substr(0, line.find(": ")));
  const std::string shared = "127.0.0.1:" + std::to_string(shared_port);
  EXPECT_EQ(logged, (std::vector<std::string>{"[SSH] local forward listening " + shared + " -> 127.0.0.1:" +
                                                  std::to_string(echo.port()) + " (tab=t6)",
                                              "[SSH] failed to bind local forward " + shared + " (tab=t6)"}));

  // A connection made before the close goes on after it; no new one is taken.
  const int fd = connect_loopback(shared_port);
  ASSERT_EQ(::send(fd, "ping", 4, MSG_NOSIGNAL), 4);
  char got[4];
  ASSERT_EQ(::recv(fd, got, 4, MSG_WAITALL), 4);
  listeners.reset();
  EXPECT_FALSE(accepts(shared_port));
  ASSERT_EQ(::send(fd, "pong", 4, MSG_NOSIGNAL), 4);
  ::shutdown(fd, SHUT_WR);
  EXPECT_EQ(read_until_closed(fd), "pong");
  ::close(fd);
}

TEST_F(ForwardTest, RemoteForwardOnAFixedPortReachesALocalEcho) {
  LoopbackServer echo = LoopbackServer::echo();
  const std::uint16_t port = free_loopback_port();
  SshPortForward remote{"r", "remote", "127.0.0.1", echo.port(), "127.0.0.1", port, true};
  const auto accepted = request_remote_forwards(connection_, {"t4", {}}, {remote});
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0].port, port);
  const int fd = connect_loopback(port);
  ASSERT_EQ(::send(fd, "ping", 4, MSG_NOSIGNAL), 4);
  ::shutdown(fd, SHUT_WR);
  EXPECT_EQ(read_until_closed(fd), "ping");
  ::close(fd);
  cancel_remote_forwards(connection_, "t4", accepted, std::chrono::steady_clock::now() + 5s);
  // Once cancelled, the server no longer listens there.
  const int after = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  EXPECT_NE(::connect(after, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(after);
}

// A local target that refuses: each forwarded connection is warned about and
// closed, the forward stays on the server and the next connection is tried again.
TEST_F(ForwardTest, RemoteForwardToARefusingTargetWarnsPerConnection) {
  const std::uint16_t closed_port = free_loopback_port();  // nothing listens there
  const std::uint16_t port = free_loopback_port();
  SshPortForward remote{"r", "remote", "127.0.0.1", closed_port, "127.0.0.1", port, true};
  testing::LogCapture logs;
  const auto accepted = request_remote_forwards(connection_, {"t5", {}}, {remote});
  ASSERT_EQ(accepted.size(), 1u);
  const std::string warning =
      "[SSH] remote forward connect 127.0.0.1:" + std::to_string(closed_port) + " failed: Connection refused";
  const auto warnings = [&] {
    const auto lines = logs.lines();
    return std::count(lines.begin(), lines.end(), warning);
  };
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const int fd = connect_loopback(port);
    EXPECT_EQ(read_until_closed(fd), "") << attempt;
    ::close(fd);
    zembrik::testing::eventually([&] { return warnings() >= attempt; }, 10s);
    EXPECT_EQ(warnings(), attempt);
  }
  EXPECT_EQ(logs.level_of(warning), log::Level::warn);
  cancel_remote_forwards(connection_, "t5", accepted, std::chrono::steady_clock::now() + 5s);
}

}  // namespace
}  // namespace corvix::ssh
