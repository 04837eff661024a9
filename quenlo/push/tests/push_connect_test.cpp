#include "push/push_connect.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "push/cursor_push.h"
#include "push/push_session.h"
#include "tests/support/temp_folder.h"

namespace quenlo::push {
namespace {

using namespace std::chrono_literals;

TEST(PlainFallbackTest, TheFirstPlainFallbackLineDecides) {
  const struct {
    std::optional<std::string> text;
    bool allowed;
  } cases[] = {
      {std::nullopt, true},
      {"", true},
      {"plain_fallback = yes\n", true},
      {"plain_fallback =\n", true},
      {"# plain_fallback = off\n", true},
      {"plain_fallback=0\n", false},
      {"  plain_fallback  =  OFF  \n", false},
      {"plain_fallback = No\n", false},
      {"plain_fallback = false\nplain_fallback = yes\n", false},
      {"plain_fallback = on\nplain_fallback = off\n", true},
      {"PLAIN_FALLBACK = off\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_fallback_allowed(c.text), c.allowed) << c.text.value_or("<none>");
}

TEST(ReconnectWaitTest, FloorsByFalseReconnectsAndBasesByAttempt) {
  const struct {
    std::uint32_t attempt;
    std::uint64_t false_reconnects;
    std::int64_t ms;
  } cases[] = {{1, 0, 500},  {2, 0, 1500},  {3, 0, 5000},  {9, 0, 5000},  {1, 1, 1500},   {1, 2, 5000},
               {2, 2, 5000}, {1, 3, 15000}, {1, 4, 30000}, {1, 5, 60000}, {4, 99, 60000}, {1, UINT64_MAX, 60000}};
  for (const auto& c : cases)
    EXPECT_EQ(reconnect_wait(c.attempt, c.false_reconnects).count(), c.ms) << c.attempt << " " << c.false_reconnects;
}

TEST(ShownTargetTest, EverythingFromTheSecondSlashIsLeftOut) {
  EXPECT_EQ(shown_target("1.2.3.4:9302/room/secret"), "1.2.3.4:9302/room");
  EXPECT_EQ(shown_target("1.2.3.4:9302/room"), "1.2.3.4:9302/room");
  EXPECT_EQ(shown_target("1.2.3.4:9302"), "1.2.3.4:9302");
  EXPECT_EQ(shown_target("1.2.3.4:9302/room/"), "1.2.3.4:9302/room");
}

struct Folder {
  zembrik::testing::TempFolder folder;
  std::filesystem::path path = folder.path();
  void write(std::string_view name, std::string_view text) const { std::ofstream(path / name) << text; }
};

// A listener on loopback that takes one connection and reads its first line.
struct Listener {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::uint16_t port = 0;
  Listener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd); }
  std::string first_line() const {
    const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    std::string line;
    char c;
    while (::read(peer, &c, 1) == 1 && c != '\n') line += c;
    ::close(peer);
    return line;
  }
};

struct Env {
  Folder folder;
  std::vector<std::string> lines;
  PushEnvironment env{folder.path, [this](std::string_view l) { lines.emplace_back(l); }, 3000ms, 2000ms};
  bool logged(std::string_view part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

support::PushTarget target(std::uint16_t port, std::optional<std::string> token) {
  return {{"127.0.0.1:" + std::to_string(port)}, "room7", std::move(token)};
}

TEST(ConnectPushTcpTest, WritesTheHandshakeAndCountsTheFallback) {
  Env e;
  Listener listener;
  const auto before = plain_fallback_count().load();
  std::string line;
  std::thread reader([&] { line = listener.first_line(); });
  auto stream = connect_push_tcp(target(listener.port, "tk"), "QUIC 握手超时", e.env);
  reader.join();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(line, "DESK/1 room7 host stream tk");
  EXPECT_EQ(plain_fallback_count().load(), before + 1);
  EXPECT_TRUE(e.logged("次回退明文 TCP（QUIC 连 127.0.0.1:"));
  EXPECT_TRUE(e.logged("画面未加密，请排查 UDP:" + std::to_string(listener.port) + " 或写 plain_fallback=off"))
      << "the hint names the relay's own port";
  EXPECT_FALSE(e.logged("tk）"));
}

TEST(ConnectPushTcpTest, ForbiddenOrFailingGivesNothing) {
  Env e;
  e.folder.write("_proto_enc.txt", "plain_fallback = Off\n");
  Listener listener;
  EXPECT_EQ(connect_push_tcp(target(listener.port, std::nullopt), "q", e.env), nullptr);
  EXPECT_TRUE(e.logged("★ 推流拒绝明文回退（plain_fallback=off）"));
  Env f;
  std::uint16_t closed_port;
  {
    Listener gone;
    closed_port = gone.port;
  }
  EXPECT_EQ(connect_push_tcp(target(closed_port, std::nullopt), "q", f.env), nullptr);
  EXPECT_TRUE(f.logged("★ 推流明文 TCP 回退也失败"));
}

TEST(ConnectRelayQuicTest, ACaWithoutACertificateFailsEveryAttempt) {
  Env e;
  EXPECT_NE(connect_relay_quic(target(9, std::nullopt), "stream", e.env).error().find("中继 CA 读不到"),
            std::string::npos);
  e.folder.write("_proto_relay_ca.pem", "no certificate here\n");
  EXPECT_EQ(connect_relay_quic(target(9, std::nullopt), "stream", e.env).error(), "ca.pem 加载失败：valid=0 invalid=0");
}

TEST(ConnectPushTest, GivesUpOnceTheSessionStops) {
  Env e;
  SenderStats stats;
  side_channel::StopFlag stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop.raise();
  });
  const auto started = std::chrono::steady_clock::now();
  // Plain push to a port nobody listens on: every attempt fails.
  auto fresh = connect_push({{"127.0.0.1:9"}, std::nullopt, std::nullopt}, stats, 5, stop,
                            std::chrono::steady_clock::now() + 60s, e.env);
  stopper.join();
  EXPECT_EQ(fresh, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(stats.reconnects.load(), 0u);
}

TEST(ConnectPushTest, AnEndingSessionGetsNoAttempt) {
  Env e;
  Listener listener;
  SenderStats stats;
  side_channel::StopFlag stop;
  std::atomic<bool> ending{false};
  int tries = 0;
  std::thread ender([&] {
    std::this_thread::sleep_for(100ms);
    ending = true;
  });
  const auto started = std::chrono::steady_clock::now();
  auto fresh = connect_push({{"127.0.0.1:" + std::to_string(listener.port)}, std::nullopt, std::nullopt}, stats, 5,
                            stop, std::chrono::steady_clock::now() + 60s, e.env,
                            {[&] { return ending.load(); }, [&] { ++tries; }});
  ender.join();
  EXPECT_EQ(fresh, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(tries, 0);
  EXPECT_EQ(stats.reconnects.load(), 0u);
}

TEST(ConnectPushTest, APlainReconnectWritesNothingAndSetsTheFlag) {
  Env e;
  Listener listener;
  SenderStats stats;
  side_channel::StopFlag stop;
  int tries = 0;
  auto fresh = connect_push({{"127.0.0.1:" + std::to_string(listener.port)}, std::nullopt, std::nullopt}, stats, 0,
                            stop, std::chrono::steady_clock::now() + 60s, e.env, {{}, [&] { ++tries; }});
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(tries, 1);
  EXPECT_TRUE(stats.reconnected.load());
  EXPECT_EQ(stats.reconnects.load(), 1u);
  EXPECT_TRUE(e.logged("推流已重连（第 1 次尝试，等了 500ms）"));
  fresh.reset();
  EXPECT_EQ(listener.first_line(), "");
}

TEST(CursorPayloadTest, CapsFlagsFollowSizeCapAndOutputs) {
  EXPECT_EQ(caps_flags(false, {1280, 720}, false), 0x02);
  EXPECT_EQ(caps_flags(false, {1920, 1080}, true), 0x04);
  EXPECT_EQ(caps_flags(true, {1920, 899}, false), 0x03);
  EXPECT_EQ(caps_flags(false, {1600, 900}, false), 0x00);
  EXPECT_EQ(caps_flags(false, {1920, 1080}, false, true), 0x08);
}

TEST(CursorPayloadTest, PositionAndShapeLayouts) {
  const std::string pos = cursor_pos_payload(7, -3, 260, {0x12345, 900}, true, false);
  ASSERT_EQ(pos.size(), 18u);
  EXPECT_EQ(static_cast<std::uint8_t>(pos[0]), 7);
  EXPECT_EQ(static_cast<std::uint8_t>(pos[4]), 0xFD);  // -3
  EXPECT_EQ(static_cast<std::uint8_t>(pos[7]), 0xFF);
  EXPECT_EQ(static_cast<std::uint8_t>(pos[8]), 4);  // 260
  EXPECT_EQ(static_cast<std::uint8_t>(pos[9]), 1);
  EXPECT_EQ(static_cast<std::uint8_t>(pos[12]), 0x45);  // low 16 bits of the width
  EXPECT_EQ(static_cast<std::uint8_t>(pos[13]), 0x23);
  EXPECT_EQ(pos[16], 1);
  EXPECT_EQ(pos[17], 0);
  const std::string hidden = cursor_pos_payload(7, 50, 60, {100, 100}, false, true);
  EXPECT_EQ(hidden.substr(4, 8), std::string(8, '\0'));
  EXPECT_EQ(hidden[16], 0);
  EXPECT_EQ(hidden[17], 1);

  cap::CursorShapeState shape;
  shape.width = 2;
  shape.height = 1;
  shape.hotspot_x = 1;
  shape.pixels = std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8};
  const std::string payload = cursor_shape_payload(0x01020304, shape);
  ASSERT_EQ(payload.size(), 12u + 8u);
  EXPECT_EQ(payload.substr(0, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(payload[4], 2);
  EXPECT_EQ(payload[6], 1);
  EXPECT_EQ(payload[8], 1);
  EXPECT_EQ(payload[12], 1);
}

}  // namespace
}  // namespace quenlo::push
