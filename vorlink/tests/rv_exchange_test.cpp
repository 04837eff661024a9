// The rv connection against a scripted relay.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "fake_rv_relay.h"
#include "socket_util.h"
#include "vorlink/rv.h"

namespace vorlink::rv {
namespace {

using fixtures::FakeRvRelay;
using fixtures::RvVisit;

RendezvousOffer own() {
  return {"client", "", "203.0.113.7:40000", "0.0.0.0:40000", std::string(64, 'a'), "3082", "room-1", 0};
}

std::string peer_line() {
  RendezvousOffer peer = own();
  peer.role = "host";
  return write_rendezvous_offer(peer).value() + "\n";
}

zembrik::Result<RendezvousOffer> run_exchange(const FakeRvRelay& relay, std::string token = "",
                                   std::chrono::milliseconds timeout = std::chrono::milliseconds(2000),
                                   RendezvousOffer offer = own()) {
  return rendezvous_exchange({relay.address(), "room-1", "client", std::move(token), std::move(offer), timeout});
}

std::string text(const zembrik::Result<RendezvousOffer>& result) { return result.ok() ? "(offer)" : result.error(); }

TEST(RvExchange, WritesHandshakeAndOfferAndReadsThePeersOffer) {
  auto relay = FakeRvRelay::scripted([](const RvVisit&) { return peer_line(); });
  for (const std::string token : {"", "tk-9"}) {
    const auto result = run_exchange(relay, token);
    ASSERT_TRUE(result.ok()) << text(result);
    EXPECT_EQ(result.value().role, "host");
  }
  const auto visits = relay.visits();
  ASSERT_EQ(visits.size(), 2u);
  EXPECT_EQ(visits[0].handshake, "DESK/1 room-1 client rv");
  EXPECT_EQ(visits[1].handshake, "DESK/1 room-1 client rv tk-9");
  EXPECT_EQ(visits[0].offer, write_rendezvous_offer(own()).value());
}

TEST(RvExchange, AnswersAndTheirTexts) {
  std::string reordered = "{ \"ts\" : 0 , \"x\":1, \"room\":\"r\", \"ca\":\"\", \"fp\":\"\", \"v4lan\":\"\", "
                          "\"v4r\":\"\", \"v6\":\"\", \"role\":\"host\" }\n";
  const std::string base = peer_line();
  const std::string head = base.substr(0, base.size() - 2) + ",\"pad\":\"";  // without "}\n"
  const auto padded = [&](std::size_t total) { return head + std::string(total - head.size() - 3, 'p') + "\"}\n"; };
  const std::string exact = padded(8192);
  const std::string over = padded(8193);
  ASSERT_EQ(exact.size(), 8192u);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"-ERR no such room\r\n", "rv 被拒：-ERR no such room"},
      {"", "rv 响应不合法：中继在读响应前关了连接"},
      {over, "rv 响应超长：8193 > 8192"},
      {std::string(20000, 'z'), "rv 响应超长：8193 > 8192"},
      {exact, "(offer)"},
      {reordered, "(offer)"},
      {"{\"role\":\"host", "rv 响应不合法：字段 role 的字符串没闭合"},
  };
  for (const auto& [answer, expected] : cases) {
    auto relay = FakeRvRelay::scripted([answer = answer](const RvVisit&) { return answer; });
    EXPECT_EQ(text(run_exchange(relay)), expected) << answer.substr(0, 40);
  }
}

TEST(RvExchange, BadCandidateEndsAfterTheHandshakeLine) {
  auto relay = FakeRvRelay::scripted([](const RvVisit&) { return peer_line(); });
  RendezvousOffer bad = own();
  bad.room = "a\"b";
  EXPECT_EQ(text(run_exchange(relay, "", std::chrono::milliseconds(2000), bad)), "rv 候选字段含非法字符：room");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (relay.visits().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(relay.visits().size(), 1u);
  EXPECT_EQ(relay.visits()[0].handshake, "DESK/1 room-1 client rv");
  EXPECT_EQ(relay.visits()[0].offer, "");
}

TEST(RvExchange, SilentRelayTimesOutAsIo) {
  auto relay = FakeRvRelay::scripted([](const RvVisit&) { return std::nullopt; });
  const auto start = std::chrono::steady_clock::now();
  const auto exchanged = run_exchange(relay, "", std::chrono::milliseconds(300));
  const std::string result = text(exchanged);
  EXPECT_TRUE(result.starts_with("rv IO: ")) << result;
  EXPECT_EQ(exchanged.kind(), zembrik::ErrorKind::timed_out) << result;
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
}

// A relay that takes the lines and then sends one byte every 50 ms, never a line feed.
class DrippingRelay {
 public:
  DrippingRelay() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&any), sizeof any);
    ::listen(listen_, 4);
    address_ = detail::local_address(listen_).value();
    thread_ = std::thread([this] {
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      char buffer[512];
      (void)::recv(fd, buffer, sizeof buffer, 0);
      for (int i = 0; i < 60 && !stop_; ++i) {
        if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ::close(fd);
    });
  }
  ~DrippingRelay() {
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
  }
  SocketAddress address() const { return address_; }

 private:
  int listen_ = -1;
  SocketAddress address_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

TEST(RvExchange, DrippingRelayTimesOutOnceForTheWholeLine) {
  DrippingRelay relay;
  const auto start = std::chrono::steady_clock::now();
  const auto exchanged =
      rendezvous_exchange({relay.address(), "room-1", "client", "", own(), std::chrono::milliseconds(400)});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(text(exchanged).starts_with("rv IO: ")) << text(exchanged);
  EXPECT_EQ(exchanged.kind(), zembrik::ErrorKind::timed_out) << text(exchanged);
  EXPECT_GE(elapsed, std::chrono::milliseconds(390));
  EXPECT_LT(elapsed, std::chrono::milliseconds(1500));
}

// A relay that answers the handshake line with a refusal and closes before
// reading the offer: the offer's send fails, the refusal is the answer.
TEST(RvExchange, RefusalBeforeTheOfferIsSentIsStillARefusal) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  std::thread relay([listener] {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string seen;
    char byte = 0;
    while (seen.find('\n') == std::string::npos && ::recv(fd, &byte, 1, 0) == 1) seen.push_back(byte);
    (void)::send(fd, "-ERR room gone\n", 15, MSG_NOSIGNAL);
    ::close(fd);  // unread offer bytes: the close resets the connection
  });
  RendezvousOffer large = own();
  large.v6 = std::string(8 << 20, 'a');  // far more than the socket buffers hold
  const auto result = rendezvous_exchange(
      {detail::local_address(listener).value(), "room-1", "client", "", large, std::chrono::milliseconds(5000)});
  relay.join();
  ::close(listener);
  EXPECT_EQ(text(result), "rv 被拒：-ERR room gone");
  EXPECT_EQ(result.kind(), zembrik::ErrorKind::refused);
}

TEST(RvExchange, RefusedConnectIsIo) {
  SocketAddress closed;
  {
    auto relay = FakeRvRelay::scripted([](const RvVisit&) { return std::string(); });
    closed = relay.address();
  }
  const auto result = rendezvous_exchange({closed, "r", "client", "", own(), std::chrono::milliseconds(500)});
  EXPECT_TRUE(text(result).starts_with("rv IO: ")) << text(result);
  EXPECT_EQ(result.kind(), zembrik::ErrorKind::refused) << text(result);
}

}  // namespace
}  // namespace vorlink::rv
