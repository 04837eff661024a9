// The client against real peers on loopback, started once for the suite by
// tests/peers/ws_peers.py: python3-websockets (plain, TLS, TLS on ::1, TLS with
// a certificate for another name), nginx as a TLS proxy with its own 403 and
// 502 answers, and a raw-byte server for what compliant servers never send.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "net/ws/stream.h"
#include "net/ws/tls.h"
#include "tests/support/build_path.h"
#include "tests/support/temp_folder.h"
#include "test_trust_anchor.h"
#include "ws_test_support.h"

namespace corvix::ws {
namespace {

namespace asio = boost::asio;
using Kind = WsMessage::Kind;
using testing::run_coroutine;

class Peers : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_.emplace();
    child_ = std::make_unique<corvix::testing::ChildProcess>(
        "/usr/bin/python3",
        std::vector<std::string>{zembrik::testing::build_path(CORVIX_WS_PEERS), folder_->path().string()},
        corvix::testing::ChildProcess::Output::stderr_discarded);  // its tracebacks of connections we drop
    if (!child_->wait_for([](const std::string& line) { return line.rfind("ready ", 0) == 0; },
                          std::chrono::seconds(60))) {
      FAIL() << "the WebSocket peers did not start";
    }
    for (const auto& line : child_->lines())
      if (line.rfind("ready ", 0) == 0) ports_ = nlohmann::json::parse(line.substr(6));
    corvix::testing::set_test_trust_anchor((*folder_ / "ca.pem").string());
  }
  void TearDown() override {
    corvix::testing::set_test_trust_anchor({});
    child_.reset();
    folder_.reset();
  }

  std::uint16_t port(const char* name) const { return ports_.value(name, std::uint16_t{0}); }
  BaseUrl url(const std::string& text) const {
    auto parsed = parse_base_url(text);
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? parsed.value() : BaseUrl{};
  }
  bool saw(const std::string& line) { return child_->wait_line(line, std::chrono::seconds(10)); }
  std::string ca() const { return (*folder_ / "ca.pem").string(); }

 private:
  std::optional<zembrik::testing::TempFolder> folder_;  // the peers' certificates, made for the run
  std::unique_ptr<corvix::testing::ChildProcess> child_;
  nlohmann::json ports_ = nlohmann::json::object();
};

Peers* const peers = static_cast<Peers*>(::testing::AddGlobalTestEnvironment(new Peers));

std::string text(const Result<WsMessage>& m) {
  if (!m) return "error: " + m.error();
  const WsMessage& message = m.value();
  if (message.payload.size() > 64) return "length " + std::to_string(message.payload.size());
  return describe(message);
}

// "[104, 105]" for "hi".
std::string bytes_of(std::string_view s) {
  const std::string d = describe({Kind::text, std::string(s)});
  return d.substr(5, d.size() - 6);
}

// Connects and reads `reads` messages; the connect error, or what each read gave.
std::vector<std::string> session(const BaseUrl& base, const std::string& path, int reads,
                                 HeaderList headers = {}, std::string send = {}) {
  std::vector<std::string> out;
  run_coroutine([&]() -> asio::awaitable<void> {
    auto connected = co_await ws_connect(base, path, headers);
    if (!connected) {
      out.push_back("connect: " + connected.error());
      co_return;
    }
    WsStream ws = std::move(connected.value());
    if (!send.empty()) {
      EXPECT_TRUE(co_await ws.async_send(Opcode::text, send));
    }
    for (int i = 0; i < reads; ++i) out.push_back(text(co_await ws.async_read()));
  });
  return out;
}

TEST(WsPeerTest, PlainEchoOfTextAndBinary) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto connected = co_await ws_connect(peers->url("ws://127.0.0.1:" + std::to_string(peers->port("plain"))), "/echo");
    CO_REQUIRE(connected);
    WsStream& ws = connected.value();
    EXPECT_TRUE(co_await ws.async_send(Opcode::text, "你好"));
    EXPECT_TRUE(co_await ws.async_send_binary(std::string("\0\1\2", 3)));
    EXPECT_EQ(text(co_await ws.async_read()), "Text(" + bytes_of("你好") + ")");
    EXPECT_EQ(text(co_await ws.async_read()), "Binary([0, 1, 2])");
    // Our Ping gets the server's Pong.
    EXPECT_TRUE(co_await ws.async_send(Opcode::ping, "hi"));
    EXPECT_EQ(text(co_await ws.async_read()), "Pong([104, 105])");
  });
}

TEST(WsPeerTest, LargeMessagesBothWaysAndTheLimit) {
  const std::string plain = "ws://127.0.0.1:" + std::to_string(peers->port("plain"));
  run_coroutine([&]() -> asio::awaitable<void> {
    auto connected = co_await ws_connect(peers->url(plain), "/echo");
    CO_REQUIRE(connected);
    std::string large(kMessageLimit, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i % 251);
    EXPECT_TRUE(co_await connected.value().async_send_binary(large));
    auto back = co_await connected.value().async_read();
    CO_REQUIRE(back);
    EXPECT_TRUE(back.value().payload == large);
  });
  EXPECT_EQ(session(peers->url(plain), "/large-out?n=4194304", 1), std::vector<std::string>{"length 4194304"});
  EXPECT_EQ(session(peers->url(plain), "/large-out?n=4194305", 1), std::vector<std::string>{"error: 消息过长: 4194305 字节"});
}

TEST(WsPeerTest, TlsByNameSendsTheNameByAddressDoesNot) {
  const std::string tls = std::to_string(peers->port("tls"));
  EXPECT_EQ(session(peers->url("wss://localhost:" + tls), "/sni", 1), std::vector<std::string>{"Text(" + bytes_of("localhost") + ")"});
  EXPECT_EQ(session(peers->url("wss://127.0.0.1:" + tls), "/sni", 1), std::vector<std::string>{"Text([45])"});
  // An IPv6 literal in brackets connects, is verified against the certificate's address, and sends no name.
  EXPECT_EQ(session(peers->url("wss://[::1]:" + std::to_string(peers->port("tls6"))), "/sni", 1),
            std::vector<std::string>{"Text([45])"});
  EXPECT_EQ(session(peers->url("wss://localhost:" + tls), "/echo", 1, {}, "over tls"),
            std::vector<std::string>{"Text(" + bytes_of("over tls") + ")"});
}

TEST(WsPeerTest, TlsRefusesAWrongNameAndAnUnknownRoot) {
  const auto wrong = session(peers->url("wss://localhost:" + std::to_string(peers->port("wrong_name"))), "/echo", 0);
  ASSERT_EQ(wrong.size(), 1u);
  EXPECT_EQ(wrong[0].rfind("connect: TLS 握手失败: ", 0), 0u) << wrong[0];
  EXPECT_NE(wrong[0].find("hostname mismatch"), std::string::npos) << wrong[0];
  // Without the test CA the compiled-in and system roots do not know the server.
  corvix::testing::set_test_trust_anchor({});
  const auto unknown = session(peers->url("wss://localhost:" + std::to_string(peers->port("tls"))), "/echo", 0);
  corvix::testing::set_test_trust_anchor(peers->ca());
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].rfind("connect: TLS 握手失败: ", 0), 0u) << unknown[0];
  EXPECT_NE(unknown[0].find("unable to get local issuer certificate"), std::string::npos) << unknown[0];
  // A host that is neither a DNS name nor an address goes to name resolution
  // first, like any other, and fails there.
  const auto odd = session(BaseUrl{"bad host", peers->port("tls"), "", true}, "/", 0);
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].rfind("connect: 连接 bad host:" + std::to_string(peers->port("tls")) + " 失败: ", 0), 0u) << odd[0];
}

TEST(WsPeerTest, RequestHeadersAsTheServerSawThem) {
  const std::string port = std::to_string(peers->port("plain"));
  const HeaderList headers{{"X-Zembrik-B", "2"}, {"X-Empty", ""}, {"X-Zembrik-A", "1"}};
  run_coroutine([&]() -> asio::awaitable<void> {
    auto connected = co_await ws_connect(peers->url("ws://127.0.0.1:" + port), "/headers", headers);
    CO_REQUIRE(connected);
    auto m = co_await connected.value().async_read();
    CO_REQUIRE(m);
    const std::string& h = m.value().payload;
    EXPECT_NE(h.find("Host: 127.0.0.1:" + port + "\n"), std::string::npos) << h;
    EXPECT_NE(h.find("User-Agent: ZembrikShell/1.0\nX-Zembrik-B: 2\nX-Zembrik-A: 1"), std::string::npos) << h;
    EXPECT_EQ(h.find("X-Empty"), std::string::npos) << h;
    EXPECT_EQ(h.find("Origin"), std::string::npos) << h;
    EXPECT_EQ(h.find("Sec-WebSocket-Extensions"), std::string::npos) << h;
  });
}

TEST(WsPeerTest, PingsAreAnsweredAlsoInsideAFragmentedMessage) {
  const std::string plain = "ws://127.0.0.1:" + std::to_string(peers->port("plain"));
  EXPECT_EQ(session(peers->url(plain), "/ping", 2),
            (std::vector<std::string>{"Ping(" + bytes_of("ws-ping") + ")", "Text(" + bytes_of("pong-ok") + ")"}));
  EXPECT_EQ(session(peers->url(plain), "/fragments", 5),
            (std::vector<std::string>{"Text(" + bytes_of("frag-mented") + ")", "Binary([1, 2, 3])",
                                      "Ping(" + bytes_of("mid") + ")", "Text(" + bytes_of("with-ping") + ")",
                                      "Text(" + bytes_of("mid-pong-ok") + ")"}));
}

TEST(WsPeerTest, CloseFromTheServerIsAnsweredWithItsStatus) {
  const auto got = session(peers->url("ws://127.0.0.1:" + std::to_string(peers->port("plain"))), "/close", 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "Close([15, 161, " + bytes_of("再见").substr(1) + ")");
  EXPECT_EQ(got[1], "error: 连接已被对端关闭");
  EXPECT_TRUE(peers->saw("closed /close 4001"));
}

TEST(WsPeerTest, CloseFromTheClientCarriesItsStatus) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto connected = co_await ws_connect(peers->url("wss://localhost:" + std::to_string(peers->port("tls"))),
                                         "/client-close");
    CO_REQUIRE(connected);
    WsStream& ws = connected.value();
    EXPECT_TRUE(co_await ws.async_close(1000, "bye"));
    const auto late = co_await ws.async_send(Opcode::text, "after close");
    EXPECT_FALSE(late);
    auto answer = co_await ws.async_read();
    CO_REQUIRE(answer);
    EXPECT_EQ(answer.value().kind, Kind::close);
    EXPECT_EQ(answer.value().close_code(), 1000);
    EXPECT_EQ(text(co_await ws.async_read()), "error: 连接已被对端关闭");
  });
  EXPECT_TRUE(peers->saw("closed /client-close 1000 bye"));
}

TEST(WsPeerTest, TlsReadsRacedAgainstATimerLoseNothing) {
  constexpr int kCount = 1500;
  run_coroutine(
      [&]() -> asio::awaitable<void> {
        auto connected = co_await ws_connect(peers->url("wss://localhost:" + std::to_string(peers->port("tls"))),
                                             "/stream?n=" + std::to_string(kCount));
        CO_REQUIRE(connected);
        co_await testing::race_reads(connected.value(), kCount);
      },
      std::chrono::seconds(60));
}

TEST(WsPeerTest, NginxProxiesAndItsRefusalsReachTheCaller) {
  const BaseUrl nginx = peers->url("wss://localhost:" + std::to_string(peers->port("nginx")));
  EXPECT_EQ(session(nginx, "/echo", 1, {}, "through nginx"),
            std::vector<std::string>{"Text(" + bytes_of("through nginx") + ")"});
  const auto forbidden = session(nginx, "/forbidden", 0);
  ASSERT_EQ(forbidden.size(), 1u);
  EXPECT_EQ(forbidden[0].rfind("connect: HTTP 403: <html>", 0), 0u) << forbidden[0];
  EXPECT_NE(forbidden[0].find("<title>403 Forbidden</title>"), std::string::npos) << forbidden[0];
  EXPECT_NE(forbidden[0].find("</html>"), std::string::npos) << forbidden[0];  // the whole body, by its length
  const auto gateway = session(nginx, "/bad-gateway", 0);
  ASSERT_EQ(gateway.size(), 1u);
  EXPECT_EQ(gateway[0].rfind("connect: HTTP 502: <html>", 0), 0u) << gateway[0];
  EXPECT_NE(gateway[0].find("<title>502 Bad Gateway</title>"), std::string::npos) << gateway[0];
}

// --- what compliant servers never send ---------------------------------------

TEST(WsPeerTest, RawServerTable) {
  struct Row {
    const char* path;
    int reads;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"/rsv1", 1, {"error: 对端使用了未协商的 WebSocket 扩展（RSV 位非零）"}},
      {"/masked", 1, {"error: 服务端发来的帧带有掩码"}},
      {"/len64-over", 1, {"error: 消息过长: 4194305 字节"}},
      {"/len64-exact", 1, {"length 4194304"}},
      {"/op3", 1, {"error: 未知的操作码: 3"}},
      {"/op11", 1, {"error: 未知的操作码: 11"}},
      {"/fragmented-ping", 1, {"error: 控制帧被分片了"}},
      {"/continuation", 1, {"error: 没有正在拼接的分片消息却收到了续帧"}},
      {"/new-data", 1, {"error: 分片消息里出现了新的数据帧"}},
      {"/fragments-over", 1, {"error: 分片消息过长"}},
      {"/fragment-close", 2, {"Close([3, 232, 100, 111, 110, 101])", "error: 连接已被对端关闭"}},
      {"/fragment-close-nofin", 2, {"Close([3, 232, 100, 111, 110, 101])", "error: 连接已被对端关闭"}},
      {"/fragment-pong", 2, {"Text([112, 97, 114, 116])", "Text([110, 101, 120, 116])"}},
      {"/invalid-utf8", 1, {"error: 文本消息不是合法的 UTF-8"}},
      {"/big-ping", 1, {"error: 控制帧过长: 4194304 字节"}},
      {"/ping-126", 1, {"error: 控制帧过长: 126 字节"}},
      {"/split-utf8", 2, {"Text(" + bytes_of("你") + ")", "Text([111, 107])"}},
      {"/headers-16k", 0, {"connect: 服务端响应头过长"}},
      {"/head-end-past-limit", 1, {"Text(" + bytes_of("late-end") + ")"}},
      {"/101-and-frame", 1, {"Text([102, 105, 114, 115, 116])"}},
      {"/two-frames", 2, {"Text([111, 110, 101])", "Binary([116, 119, 111])"}},
      {"/frame-three-reads", 1, {"length 300"}},
      {"/accept-blanks", 1, {"Text([97, 99, 99, 101, 112, 116, 101, 100])"}},
      {"/split-headers", 1, {"Text(" + bytes_of("split-ok") + ")"}},
      {"/close-early", 0, {"connect: 握手阶段连接被关闭"}},
      {"/403-later", 0, {"connect: HTTP 403: forbidden"}},
      {"/502-nolen", 0, {"connect: HTTP 502: bad"}},
      {"/not-http", 0, {"connect: HTTP 0: "}},
  };
  const BaseUrl raw = peers->url("ws://127.0.0.1:" + std::to_string(peers->port("raw")));
  for (const Row& row : rows) EXPECT_EQ(session(raw, row.path, row.reads), row.expected) << row.path;
  EXPECT_TRUE(peers->saw("raw /fragment-close answered 03e8"));  // the Close went back with the status alone
  EXPECT_TRUE(peers->saw("raw /fragment-close-nofin answered 03e8"));
  // A fault is answered with a Close of its status: never a Pong of a Ping over 125 bytes.
  EXPECT_TRUE(peers->saw("raw /invalid-utf8 answered 88 03ef"));
  EXPECT_TRUE(peers->saw("raw /big-ping answered 88 03ea"));
  EXPECT_TRUE(peers->saw("raw /ping-126 answered 88 03ea"));
}

// Messages ahead of a frame that stays unfinished are handed over at once, not
// held back for it (the server ends the connection only after 10 s).
TEST(WsPeerTest, MessagesAheadOfAnUnfinishedFrameAreNotHeldBack) {
  const BaseUrl raw = peers->url("ws://127.0.0.1:" + std::to_string(peers->port("raw")));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(session(raw, "/then-unfinished-frame", 2),
            (std::vector<std::string>{"Text([111, 110, 101])", "Binary([116, 119, 111])"}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(WsPeerTest, RawServerAcceptValues) {
  const BaseUrl raw = peers->url("ws://127.0.0.1:" + std::to_string(peers->port("raw")));
  for (const char* path : {"/wrong-accept", "/accept-case"}) {
    const auto got = session(raw, path, 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rfind("connect: Sec-WebSocket-Accept 校验失败（期望 ", 0), 0u) << got[0];
  }
  EXPECT_NE(session(raw, "/wrong-accept", 0)[0].find("，收到 AAAAAAAAAAAAAAAAAAAAAAAAAAA=）"), std::string::npos);
}

TEST(WsPeerTest, RawServerSeesTheRequestAndTheMasks) {
  const std::string port = std::to_string(peers->port("raw"));
  const HeaderList headers{{"X-One", "1"}, {"X-None", ""}, {"X-Two", "2"}};
  run_coroutine([&]() -> asio::awaitable<void> {
    auto connected = co_await ws_connect(peers->url("ws://127.0.0.1:" + port + "/base/"), "/request", headers);
    CO_REQUIRE(connected);
    auto m = co_await connected.value().async_read();
    CO_REQUIRE(m);
    const std::string& request = m.value().payload;
    EXPECT_EQ(request.rfind("GET /base/request HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ",
                            0),
              0u)
        << request;
    const std::string tail = "\r\nSec-WebSocket-Version: 13\r\nUser-Agent: ZembrikShell/1.0\r\nX-One: 1\r\nX-Two: 2\r\n\r\n";
    EXPECT_EQ(request.size(), request.find("Sec-WebSocket-Key: ") + 19 + 24 + tail.size()) << request;
    EXPECT_EQ(request.substr(request.size() - tail.size()), tail);
  });
  run_coroutine([&]() -> asio::awaitable<void> {
    auto connected = co_await ws_connect(peers->url("ws://127.0.0.1:" + port), "/record");
    CO_REQUIRE(connected);
    EXPECT_TRUE(co_await connected.value().async_send(Opcode::text, "same"));
    EXPECT_TRUE(co_await connected.value().async_send(Opcode::text, "same"));
    auto m = co_await connected.value().async_read();
    CO_REQUIRE(m);
    const std::string& seen = m.value().payload;  // two headers with their mask keys
    if (seen.size() != 12) {
      ADD_FAILURE() << "saw " << seen.size() << " bytes";
      co_return;
    }
    EXPECT_EQ(seen.substr(0, 2), "\x81\x84");
    EXPECT_EQ(seen.substr(6, 2), "\x81\x84");
    EXPECT_NE(seen.substr(2, 4), seen.substr(8, 4));
  });
}

}  // namespace
}  // namespace corvix::ws
