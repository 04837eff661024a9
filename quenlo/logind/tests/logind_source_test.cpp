#include "logind/logind_source.h"

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "entry/tests/program_run.h"
#include "logind/session_list.h"
#include "platform/piped_child.h"
#include "tests/support/build_path.h"

namespace quenlo::logind {
namespace {

using supervise::SessionEvent;
using namespace std::chrono_literals;

// A private bus with the stand-in login1 service on it, once for the suite.
class Login1Peer {
 public:
  Login1Peer() {
    auto daemon = platform::start_piped({"/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address"}, {}, true});
    if (!daemon) throw std::runtime_error(daemon.error());
    daemon_ = std::move(daemon.value());
    address_ = line_of(daemon_.output.get());
    if (address_ == "<none>") throw std::runtime_error("dbus-daemon did not start: " + line_of(daemon_.errors.get()));
    auto standin =
        platform::start_piped({"/usr/bin/python3", {zembrik::testing::build_path(STANDIN_LOGIN1), address_}, {}, true});
    if (!standin) throw std::runtime_error(standin.error());
    standin_ = std::move(standin.value());
    if (line_of(standin_.output.get()) != "ready") {
      throw std::runtime_error("the stand-in login1 on " + address_ + " did not start: " + line_of(standin_.errors.get()));
    }
  }
  ~Login1Peer() {
    standin_.input.reset();  // the stand-in ends at the end of its input
    if (!standin_.child->wait(5s)) standin_.child->kill();
    standin_.child->wait(5s);
    daemon_.child->kill();
    daemon_.child->wait(5s);
  }
  const std::string& address() const { return address_; }

  // Sends a command and waits for the stand-in's "ok".
  void command(const std::string& text) {
    const std::string line = text + "\n";
    ASSERT_EQ(::write(standin_.input.get(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ASSERT_EQ(line_of(standin_.output.get()), "ok") << text;
  }

 private:
  // One line from a pipe, read a byte at a time so that nothing after it is taken.
  static std::string line_of(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline && line.size() < 4096) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(fd, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return "<none>";
  }

  platform::PipedProcess daemon_;
  platform::PipedProcess standin_;
  std::string address_;
};

class LogindSourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer_ = new Login1Peer(); }
  static void TearDownTestSuite() { delete peer_; }

  void SetUp() override {
    auto connected = LogindSource::connect(peer_->address());
    ASSERT_TRUE(connected) << connected.error();
    source_ = std::move(connected.value());
  }

  // The events that arrive within five seconds, until `count` have come.
  std::vector<SessionEvent> events(std::size_t count) {
    std::vector<SessionEvent> seen;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
      for (const auto& event : source_->take_events()) seen.push_back(event);
      if (seen.size() < count) std::this_thread::sleep_for(10ms);
    }
    return seen;
  }

  static Login1Peer* peer_;
  std::unique_ptr<LogindSource> source_;
};

Login1Peer* LogindSourceTest::peer_ = nullptr;

TEST_F(LogindSourceTest, FollowsTheActiveSessionAndItsEvents) {
  EXPECT_FALSE(source_->console_session());
  peer_->command("add 2 1000 alice x11 :5");
  peer_->command("activate 2");
  EXPECT_EQ(events(2), (std::vector<SessionEvent>{{5, 2}, {1, 2}}));
  EXPECT_EQ(source_->console_session(), 2U);

  peer_->command("lock 2");
  peer_->command("unlock 2");
  EXPECT_EQ(events(2), (std::vector<SessionEvent>{{7, 2}, {8, 2}}));

  // A text console as the active session: no desktop for the agent.
  peer_->command("add c1 0 root tty -");
  peer_->command("activate c1");
  const std::uint32_t greeter = session_number("c1");
  EXPECT_EQ(events(3), (std::vector<SessionEvent>{{5, greeter}, {2, 2}, {1, greeter}}));
  EXPECT_FALSE(source_->console_session());
  auto active = source_->active_console();
  ASSERT_TRUE(active);
  EXPECT_EQ(active.value(), greeter);

  peer_->command("activate -");
  peer_->command("remove 2");
  peer_->command("remove c1");
  EXPECT_EQ(events(3), (std::vector<SessionEvent>{{2, greeter}, {6, 2}, {6, greeter}}));
  EXPECT_FALSE(source_->console_session());
}

TEST_F(LogindSourceTest, ListsSessionsWithTheirUserTypeDisplayAndLeader) {
  peer_->command("add 7 1001 bob x11 :9 4321");
  peer_->command("add 8 1002 carol wayland -");
  auto sessions = source_->list_sessions();
  ASSERT_TRUE(sessions) << sessions.error();
  ASSERT_EQ(sessions.value().size(), 2U);
  const SessionRecord& bob = sessions.value()[0];
  EXPECT_EQ(bob.id, "7");
  EXPECT_EQ(bob.number, 7U);
  EXPECT_EQ(bob.uid, 1001U);
  EXPECT_EQ(bob.user, "bob");
  EXPECT_EQ(bob.seat, "seat0");
  EXPECT_EQ(bob.type, "x11");
  EXPECT_EQ(bob.display, ":9");
  EXPECT_EQ(bob.leader, 4321);
  EXPECT_EQ(sessions.value()[1].type, "wayland");
  EXPECT_EQ(sessions.value()[1].leader, 0);
  auto carol = source_->session(8);
  ASSERT_TRUE(carol);
  EXPECT_EQ(carol.value().user, "carol");
  EXPECT_FALSE(source_->session(9));
  peer_->command("remove 7");
  peer_->command("remove 8");
}

TEST_F(LogindSourceTest, SessionsCommandMarksTheConsole) {
  peer_->command("add 3 1000 alice x11 :5");
  peer_->command("add c4 0 root tty -");
  peer_->command("activate 3");
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", peer_->address().c_str(), 1);
  const auto run = testing::run_quenlo({"sessions"});
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "=== 终端会话（共 2）===\n"
            "会话  3  seat0            state=active ← console\n"
            "会话 c4  seat0            state=online \n");
  peer_->command("activate -");
  peer_->command("remove 3");
  peer_->command("remove c4");
}

// The capture probe and `info` compare this process's session with logind's
// console; without a display both end after their session lines.
TEST_F(LogindSourceTest, DiagnosticsPrintTheSessionsFromLogind) {
  std::ifstream cgroup("/proc/self/cgroup");
  const std::string groups{std::istreambuf_iterator<char>(cgroup), {}};
  if (groups.find("/session-") != std::string::npos) GTEST_SKIP() << "this process's scope names its session";
  peer_->command("add 3 1000 alice x11 :5");
  peer_->command("activate 3");
  const struct {
    const char* own;
    std::string probe, profile;
  } cases[] = {
      {"3", " 会话=3；活动 console 会话=3 → 在桌面会话\n", "  会话: 本进程在会话 3，console 在会话 3 → 一致，采集数据可信\n"},
      {"4", " 会话=4；活动 console 会话=3 → 不在桌面会话，必黑\n", "  会话: 本进程在会话 4，console 在会话 3 → ★ 不一致！"},
  };
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", peer_->address().c_str(), 1);
  for (const auto& c : cases) {
    ::setenv("XDG_SESSION_ID", c.own, 1);
    const auto probe = testing::run_program(
        {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", zembrik::testing::build_path(QUENLO_BINARY)});
    EXPECT_EQ(probe.exit_code, 0) << probe.err;
    EXPECT_NE(probe.out.find(c.probe), std::string::npos) << probe.out;
    const auto info = testing::run_program(
        {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", zembrik::testing::build_path(QUENLO_BINARY), "info"},
        std::chrono::seconds(60));
    EXPECT_NE(info.out.find(c.profile), std::string::npos) << info.out;
  }
  ::unsetenv("XDG_SESSION_ID");
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  peer_->command("activate -");
  peer_->command("remove 3");
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The service as systemd runs it, on the stand-in's bus: it starts an agent
// for the active session's user, follows a lock, and ends on SIGTERM.
TEST_F(LogindSourceTest, ServiceFollowsLogindAndEndsOnSigterm) {
  if (::geteuid() != 0) GTEST_SKIP() << "the service runs as root";
  peer_->command("add 5 65534 nobody x11 :77");
  peer_->command("activate 5");
  std::vector<std::string> environment{"DBUS_SYSTEM_BUS_ADDRESS=" + peer_->address(), "PATH=/usr/bin:/bin"};
  platform::PipedCommand command;
  command.program = zembrik::testing::build_path(QUENLO_BINARY);
  command.arguments = {"--service"};
  command.environment = environment;
  command.capture_errors = false;
  auto started = platform::start_piped(command);
  ASSERT_TRUE(started) << started.error();
  auto& service = started.value();
  const std::string log_path =
      std::filesystem::path(zembrik::testing::build_path(QUENLO_BINARY)).parent_path() / "_proto_service.log";
  const std::string mine = "PID=" + std::to_string(service.pid) + "（systemd 服务";
  // This run's part of the log, once it holds `text` (within 30 s).
  const auto log_with = [&](const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      const std::string log = file_text(log_path);
      const auto from = log.rfind(mine);
      if (from != std::string::npos && log.find(text, from) != std::string::npos) return log.substr(from);
      if (std::chrono::steady_clock::now() >= deadline) return log.substr(from == std::string::npos ? log.size() : from);
      std::this_thread::sleep_for(50ms);
    }
  };
  EXPECT_NE(log_with("Agent 已拉起：pid=").find("发现 console 会话 5 → 注入 Agent"), std::string::npos);
  peer_->command("lock 5");
  EXPECT_NE(log_with("  → 桌面不可用：收掉 Agent").find("会话事件：SESSION_LOCK（锁屏）（会话 5）"), std::string::npos);
  ::kill(service.pid, SIGTERM);
  EXPECT_EQ(service.child->wait(20s), 0);
  const std::string run = log_with("──────── 服务进程退出 ────────");
  EXPECT_NE(run.find("收到停止控制"), std::string::npos) << run;
  EXPECT_NE(run.find("──────── 服务进程退出 ────────"), std::string::npos) << run;
  peer_->command("activate -");
  peer_->command("remove 5");
}

TEST(SessionListTest, NoConsoleMarksNoLine) {
  std::vector<SessionRecord> sessions(2);
  sessions[0].id = "12";
  sessions[0].state = "online";
  sessions[1].id = "c1";
  sessions[1].seat = "seat0";
  sessions[1].state = "closing";
  EXPECT_EQ(format_sessions(sessions, std::nullopt),
            "=== 终端会话（共 2）===\n"
            "会话 12  <null>           state=online \n"
            "会话 c1  seat0            state=closing \n");
  EXPECT_EQ(format_sessions({}, std::nullopt), "=== 终端会话（共 0）===\n");
}

TEST_F(LogindSourceTest, NoBusIsAnError) {
  EXPECT_FALSE(LogindSource::connect(std::string("unix:path=/nonexistent/bus")));
}

TEST(SessionNumberTest, DecimalIdsKeepTheirValueOthersGetAStableNumber) {
  EXPECT_EQ(session_number("2"), 2U);
  EXPECT_EQ(session_number("c1"), session_number("c1"));
  EXPECT_GE(session_number("c2"), 0x80000000U);
  EXPECT_NE(session_number("c1"), session_number("c2"));
  EXPECT_EQ(unescape_path_label("_32"), "2");
  EXPECT_EQ(unescape_path_label("c1"), "c1");
  EXPECT_EQ(unescape_path_label("_3"), "_3");
}

}  // namespace
}  // namespace quenlo::logind
