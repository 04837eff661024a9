// The agent and the controller against the loopback relay (with-relay.sh) and
// real TCP peers, on a scaled clock: one second of the protocol's limits
// lasts 50 ms here.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <string>

#include "core/app.h"
#include "tunnel_harness.h"

namespace corvix::tunnel {
namespace {

using namespace testing;
using corvix::testing::ChildProcess;

constexpr double kScale = 0.05;

Timing scaled() { return Timing{}.scaled(kScale); }

class TunnelRelayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::setenv("ZEMBRIK_SERVICE_URL", relay_service_url().c_str(), 1); }

  void SetUp() override {
    ASSERT_FALSE(env("ZEMBRIK_TEST_RELAY_EVENTS").empty()) << "run under with-relay.sh";
  }
  // Every task of the controller ends before the pool goes.
  void TearDown() override {
    controller_.close_all();
    runtime_.join();
  }

  std::uint16_t open(const std::string& device, std::optional<std::uint16_t> target, std::string ticket = "t") {
    auto port = controller_.open({"sid-1", std::move(ticket), device, target, std::nullopt});
    EXPECT_TRUE(port) << port.error();
    return port ? port.value() : 0;
  }

  // Waits until the relay has the device's control channel.
  void wait_ready(const AgentRun& agent) {
    ASSERT_TRUE(eventually([&] { return agent.ready(); }, 20s)) << "no hello reached the agent";
  }

  LogLines logs_;
  RelayEvents relay_;
  EventLog events_;
  boost::asio::thread_pool runtime_{3};
  TunnelController controller_{runtime_.get_executor(), events_.sink(), {scaled(), 3}};
};

TEST_F(TunnelRelayTest, BytesEchoWholeAlsoWhenTheRelayFragmentsThem) {
  EchoServer echo;
  AgentRun agent("dev-echo", scaled(), PortPolicy({echo.port()}));
  wait_ready(agent);
  const std::uint16_t port = open("dev-echo", echo.port());
  std::string payload(300000, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 251);
  for (const int fragment : {0, 1000}) {
    SCOPED_TRACE(fragment);
    ASSERT_EQ(relay_control("tunnel-fragment " + std::to_string(fragment)), "+OK");
    Client client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(payload));
    EXPECT_EQ(client.receive(payload.size()) == payload, true);
  }
  ASSERT_EQ(relay_control("tunnel-fragment 0"), "+OK");
  ASSERT_TRUE(events_.wait_for(port, "open", 1));
  // Both pumps sent what one write brought as frames of at most 32 KiB.
  for (std::size_t from = 0, round = 0; round < 2; ++round) {
    const auto line = relay_.wait_containing(" up=300000 down=300000 largest=", from);
    ASSERT_TRUE(line) << round;
    const std::string text = relay_.lines()[*line];
    const auto largest = std::stoul(text.substr(text.find("largest=") + 8));
    EXPECT_GT(largest, 0u);
    EXPECT_LE(largest, 32768u);
    from = *line + 1;
  }
  // The agent was told a conn with a space and a slash; its data channel's query carried them encoded.
  EXPECT_TRUE(relay_.wait_containing("tunnel paired c_"));
  EXPECT_TRUE(logs_.wait_containing("[tunnel] 已接受拨号 conn=c "));
  EXPECT_TRUE(logs_.wait_containing(" → 127.0.0.1:" + std::to_string(echo.port())));
}

// The local end closing its sending side ends the pump, but only once what it
// had sent before is on the way: a read that meets the end waits for the
// frames of the read before it.
TEST_F(TunnelRelayTest, BytesSentBeforeTheLocalEndAllGoOut) {
  EchoServer sink(EchoServer::Mode::sink);
  AgentRun agent("dev-sink", scaled(), PortPolicy({sink.port()}));
  wait_ready(agent);
  const std::uint16_t port = open("dev-sink", sink.port());
  constexpr std::size_t kSize = 6 * 1024 * 1024 + 123;
  const std::string payload(kSize, 'p');
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Client client(port);
    ASSERT_TRUE(client.send(payload));
    client.end_sending();
    EXPECT_TRUE(client.sees_end());
    EXPECT_TRUE(eventually([&] { return sink.received() == (round + 1) * kSize; }, 20s)) << sink.received();
  }
  const std::string whole = " up=" + std::to_string(kSize) + " down=0 ";
  EXPECT_TRUE(eventually([&] { return relay_.count_containing(whole) == 3; }, 20s)) << relay_.count_containing(" up=");
}

TEST_F(TunnelRelayTest, FailedDialsAnswerWithTheirTexts) {
  std::atomic<int> repairs{0};
  std::atomic<int> repaired_port{0};
  AgentHooks hooks;
  hooks.repair = [&](std::uint16_t p) -> Result<std::string> {
    ++repairs;
    repaired_port = p;
    return Error{"修复失败"};
  };
  const std::uint16_t closed = corvix::testing::free_loopback_port();
  AgentRun agent("dev-fail", scaled(), PortPolicy({closed}), hooks);
  wait_ready(agent);

  // Nothing listens: a connect failure, after the repair was asked for that port.
  const std::uint16_t port = open("dev-fail", closed);
  Client refused(port);
  const auto failed = events_.wait_for(port, "error");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, "dial_failed");
  EXPECT_EQ(failed->message, "连接本机 " + std::to_string(closed) + " 端口失败（Connection refused）。请确认对方已开启「远程桌面」。（已尝试自动开启：修复失败）");
  EXPECT_EQ(failed->device_id, "dev-fail");
  EXPECT_EQ(repairs, 1);
  EXPECT_EQ(repaired_port, closed);
  EXPECT_TRUE(refused.sees_end());

  // A port outside the allow-list, and a host that is not loopback: refused
  // before any connect or repair, the port in the log line.
  const std::uint16_t other = open("dev-fail", 22);
  Client not_allowed(other);
  const auto refusal = events_.wait_for(other, "error");
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->message, "本机端口 22 未开放隧道访问");
  EXPECT_TRUE(logs_.wait_containing("[tunnel] 拒绝拨号 conn=c "));
  EXPECT_TRUE(logs_.wait_containing(" port=22: 本机端口 22 未开放隧道访问"));
  ASSERT_EQ(relay_control(R"(tunnel-send dev-fail {"t":"dial","conn":7,"host":"10.0.0.1","port":"+22"})"), "+OK");
  EXPECT_TRUE(relay_.wait_containing(
      R"(tunnel agent dev-fail text {"conn":"7","error":"只允许连接本机回环地址，收到 10.0.0.1","t":"dial_failed"})"));
  ASSERT_EQ(relay_control(R"(tunnel-send dev-fail {"t":"dial","conn":"z","port":0})"), "+OK");
  EXPECT_TRUE(relay_.wait_containing(R"(tunnel agent dev-fail text {"conn":"z","error":"端口不合法","t":"dial_failed"})"));
  for (const std::string field : {R"("65536")", R"("abc")", "-1"}) {
    ASSERT_EQ(relay_control(R"(tunnel-send dev-fail {"t":"dial","conn":"p","port":)" + field + "}"), "+OK");
    const std::string shown = field.front() == '"' ? field.substr(1, field.size() - 2) : field;
    EXPECT_TRUE(relay_.wait_containing(R"(tunnel agent dev-fail text {"conn":"p","error":"端口「)" + shown +
                                       R"(」不是端口号","t":"dial_failed"})"))
        << field;
  }
  EXPECT_EQ(repairs, 1);
}

TEST_F(TunnelRelayTest, SlowRepairIsNotWaitedForAndPingsStayAnswered) {
  std::atomic<bool> release{false};
  AgentHooks hooks;
  hooks.repair = [&](std::uint16_t) -> Result<std::string> {
    eventually([&] { return release.load(); }, 20s);
    return std::string("done");
  };
  hooks.bootstrap = [&]() -> Result<std::string> {
    eventually([&] { return release.load(); }, 20s);
    return std::string("已开启");
  };
  EchoServer echo;
  const std::uint16_t closed = corvix::testing::free_loopback_port();
  AgentRun agent("dev-slow", scaled(), PortPolicy({closed, echo.port()}), hooks);
  wait_ready(agent);
  // A bootstrap and a repair in progress hold up neither a dial nor the reader.
  ASSERT_EQ(relay_control(R"(tunnel-send dev-slow {"t":"bootstrap"})"), "+OK");
  const std::uint16_t slow = open("dev-slow", closed);
  Client waiting(slow);
  const std::uint16_t fast = open("dev-slow", echo.port());
  Client served(fast);
  ASSERT_TRUE(served.send("ping through"));
  EXPECT_EQ(served.receive(12), "ping through");
  const auto failed = events_.wait_for(slow, "error");
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->message.find("（已尝试自动开启，但超过 1 秒仍未完成；稍后重试一次通常就能连上）"), std::string::npos)
      << failed->message;
  release = true;
  EXPECT_TRUE(relay_.wait_containing(R"(tunnel agent dev-slow text {"log":"已开启","ok":true,"t":"bootstrap_result"})"));
}

TEST_F(TunnelRelayTest, RelayRefusalsBecomeErrorEvents) {
  ASSERT_EQ(relay_control("tunnel-ticket dev-ticket right"), "+OK");
  const std::uint16_t wrong = open("dev-ticket", std::nullopt, "wrong");
  Client refused(wrong);
  const auto ticket = events_.wait_for(wrong, "error");
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->code, "ticket_invalid");
  EXPECT_EQ(ticket->message, "控制票据无效或已过期");
  EXPECT_TRUE(refused.sees_end());

  // Upgraded, then the relay's error frame: the device has no control channel.
  const std::uint16_t offline = open("dev-nobody", 3389);
  Client alone(offline);
  const auto frame = events_.wait_for(offline, "error");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->code, "device_offline");
  EXPECT_TRUE(relay_.wait_containing("tunnel refused dev-nobody offline"));

  // Nothing listens at the relay's address: a transport error.
  const std::uint16_t gone = corvix::testing::free_loopback_port();
  auto port = controller_.open(
      {"sid-1", "t", "dev", std::nullopt, "http://127.0.0.1:" + std::to_string(gone) + "/api/devices"});
  ASSERT_TRUE(port) << port.error();
  Client unreachable(port.value());
  const auto transport = events_.wait_for(port.value(), "error");
  ASSERT_TRUE(transport);
  EXPECT_EQ(transport->code, "transport_error");
  EXPECT_FALSE(transport->message.empty());
}

// The program's controller tells the views through "devices:tunnel", its
// keys in their order.
TEST(TunnelEventTest, TheProgramsControllerEmitsKeysInTheirOrder) {
  App app;
  std::mutex mutex;
  std::vector<std::string> seen;
  const auto id = app.events().subscribe([&](const std::string& envelope) {
    const std::lock_guard lock(mutex);
    seen.push_back(envelope);
  });
  const std::uint16_t gone = corvix::testing::free_loopback_port();
  auto port = TunnelController::of(app).open(
      {"sid-1", "t", "dev", std::nullopt, "http://127.0.0.1:" + std::to_string(gone) + "/api/devices"});
  ASSERT_TRUE(port) << port.error();
  Client unreachable(port.value());
  std::string envelope;
  for (int i = 0; i < 500 && envelope.empty(); ++i) {
    {
      const std::lock_guard lock(mutex);
      for (const auto& one : seen)
        if (one.find("\"devices:tunnel\"") != std::string::npos) envelope = one;
    }
    if (envelope.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  app.events().unsubscribe(id);
  TunnelController::of(app).close_all();
  const std::string start = "{\"port\":" + std::to_string(port.value()) + ",\"device_id\":\"dev\",\"state\":\"error\",\"code\":";
  const auto at = envelope.find(start);
  ASSERT_NE(at, std::string::npos) << envelope;
  EXPECT_NE(envelope.find("\"transport_error\",\"message\":", at + start.size()), std::string::npos) << envelope;
}

TEST_F(TunnelRelayTest, OpenChecksItsArguments) {
  struct Case {
    std::optional<std::uint16_t> target;
    std::optional<std::string> base;
    std::string error;
  };
  const std::vector<Case> cases = {
      {0, std::nullopt, R"({"error":"invalid_request","message":"端口不合法"})"},
      {3389, "wss://relay.example.com/api/devices", "中继地址只能是本服务的地址: relay.example.com"},
      {3389, "127.0.0.1:80", "基址缺少协议头: 127.0.0.1:80"},
  };
  for (const auto& c : cases) {
    const auto port = controller_.open({"s", "t", "d", c.target, c.base});
    ASSERT_FALSE(port);
    EXPECT_EQ(port.error(), c.error);
  }
  // Two tunnels, two ports; closing one leaves the other; closing twice is harmless.
  const std::uint16_t first = open("d", std::nullopt);
  const std::uint16_t second = open("d", std::nullopt, "   ");
  EXPECT_NE(first, second);
  EXPECT_TRUE(controller_.close(first));
  EXPECT_FALSE(controller_.close(first));
  EXPECT_FALSE(controller_.close(1));
  EXPECT_TRUE(Client(second).connected());
}

TEST_F(TunnelRelayTest, CloseCutsLiveConnectionsAndTheCapHolds) {
  EchoServer echo;
  AgentRun agent("dev-close", scaled(), PortPolicy({echo.port()}));
  wait_ready(agent);
  const std::uint16_t port = open("dev-close", echo.port());
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<Client>(port));
    ASSERT_TRUE(clients.back()->send("x"));
    ASSERT_EQ(clients.back()->receive(1), "x");
  }
  // A fourth beyond the cap of three is closed at once; the others go on.
  Client extra(port);
  EXPECT_TRUE(extra.sees_end());
  EXPECT_TRUE(logs_.wait_containing("[tunnel] 本地转发连接数已达上限 3"));
  ASSERT_TRUE(clients[0]->send("y"));
  EXPECT_EQ(clients[0]->receive(1), "y");
  // A finished connection leaves room for the next.
  clients.pop_back();
  const auto ended = events_.wait_for(port, "closed");
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code, "");  // a normal end, told apart from a break
  EXPECT_EQ(ended->message, "");
  EXPECT_TRUE(eventually([&] {
    Client next(port);
    return next.send("z") && next.receive(1, 5s) == "z";
  }, 20s));

  EXPECT_TRUE(controller_.close(port));
  for (auto& client : clients) EXPECT_TRUE(client->sees_end());
  EXPECT_FALSE(Client(port).connected());
}

TEST_F(TunnelRelayTest, SilentLinkIsDeclaredDeadAfterTwoIdleLimits) {
  EchoServer echo;
  AgentRun agent("dev-mute", scaled(), PortPolicy({echo.port()}));
  wait_ready(agent);
  ASSERT_EQ(relay_control("tunnel-mute dev-mute"), "+OK");
  const std::uint16_t port = open("dev-mute", echo.port());
  Client client(port);
  ASSERT_TRUE(events_.wait_for(port, "open"));
  const auto opened = std::chrono::steady_clock::now();
  const auto closed = events_.wait_for(port, "closed", 0, 30s);
  ASSERT_TRUE(closed);
  // One Ping after one idle limit, the end after the second.
  EXPECT_GE(std::chrono::steady_clock::now() - opened, 2 * scaled().link_idle - 100ms);
  EXPECT_EQ(closed->code, kConnectionLost);
  EXPECT_EQ(closed->message, kLinkSilent);
  EXPECT_TRUE(logs_.wait_containing("[tunnel] 中继会话中断 device=dev-mute: 链路静默过久，已判定断开"));
  EXPECT_TRUE(client.sees_end());
}

TEST_F(TunnelRelayTest, ConnectionsOfOtherUsersAreRefused) {
  EchoServer echo;
  AgentRun agent("dev-uid", scaled(), PortPolicy({echo.port()}));
  wait_ready(agent);
  const std::uint16_t port = open("dev-uid", echo.port());
  ASSERT_EQ(::geteuid(), 0u) << "needs root to start a client as nobody";
  const std::string script =
      "import socket,sys\n"
      "s=socket.create_connection(('127.0.0.1'," + std::to_string(port) + "),5)\n"
      "s.settimeout(10)\n"
      "s.sendall(b'hi')\n"
      "try:\n  d=s.recv(10)\nexcept OSError:\n  d=b''\n"
      "print('got', len(d))\n";
  ChildProcess nobody("/usr/bin/setpriv",
                      {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/python3", "-c", script},
                      ChildProcess::Output::with_stderr);
  EXPECT_TRUE(nobody.wait_line("got 0", 20s));
  EXPECT_TRUE(logs_.wait_containing("[tunnel] 拒绝本机其他用户的连接 uid=65534"));
  EXPECT_FALSE(events_.wait_for(port, "open", 0, 200ms));
  // Our own user is served.
  Client own(port);
  ASSERT_TRUE(own.send("ok"));
  EXPECT_EQ(own.receive(2), "ok");
}

TEST_F(TunnelRelayTest, ControlChannelHelloRules) {
  struct Case {
    std::string mode;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"nohello", "[tunnel] 被控端控制通道断开: 等待 hello 超时"},
      {"binary", "[tunnel] 被控端控制通道断开: 控制通道首帧类型不对: Binary([1, 2])"},
      {"wronghello", R"([tunnel] 被控端控制通道断开: 控制通道首帧不是 hello: {"t":"hi"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string device = "dev-" + c.mode;
    ASSERT_EQ(relay_control("tunnel-mode " + device + " " + c.mode), "+OK");
    const auto before = relay_.lines().size();
    AgentRun agent(device, scaled(), PortPolicy());
    const auto first = relay_.wait_containing("tunnel agent " + device + " connected", before);
    ASSERT_TRUE(first);
    const auto failed = logs_.wait_logged(c.failure);
    ASSERT_TRUE(failed);
    // Another attempt after the short delay, never a many-instances warning.
    const auto second = relay_.wait_containing("tunnel agent " + device + " connected", *first + 1);
    ASSERT_TRUE(second);
    const auto retried = relay_.time_of(*second);
    ASSERT_TRUE(retried);
    EXPECT_GE(*retried - *failed, 2 * scaled().second);
    EXPECT_FALSE(agent.ready());
  }
  EXPECT_EQ(logs_.count_containing("互相把对方顶下线"), 0u);
}

TEST_F(TunnelRelayTest, ShortSessionsBackOffAndWarnOnce) {
  ASSERT_EQ(relay_control("tunnel-mode dev-short close=1"), "+OK");
  const auto before = relay_.lines().size();
  AgentRun agent("dev-short", scaled(), PortPolicy());
  // Delays of 6, 12, 24 and 30 seconds between the starts of the sessions.
  std::vector<std::chrono::steady_clock::time_point> starts;
  std::size_t from = before;
  for (int i = 0; i < 5; ++i) {
    const auto line = relay_.wait_containing("tunnel agent dev-short connected", from, 30s);
    ASSERT_TRUE(line) << i;
    const auto started = relay_.time_of(*line);
    ASSERT_TRUE(started) << i;
    starts.push_back(*started);
    from = *line + 1;
  }
  const int delays[] = {6, 12, 24, 30};
  for (int i = 0; i < 4; ++i)
    EXPECT_GE(starts[i + 1] - starts[i], scaled().second * delays[i] - 60ms) << i;
  EXPECT_EQ(logs_.count_containing("[tunnel] 控制通道连续 3 次刚建立就被断开（每次都在 30 秒内）"), 1u);
}

}  // namespace
}  // namespace corvix::tunnel
