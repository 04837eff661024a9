#include "supervise/supervision_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

namespace quenlo::supervise {
namespace {

// How the fake agent behaves at each tick.
enum class Conduct {
  healthy,   // a line per tick with growing progress
  hangs,     // one line, then silence
  freezes,   // a line per tick, progress never moves
  mute,      // never sends a line
};

// Clock, sessions, launcher and pipe of one service, all driven by the test.
class World : public LoopTimer, public SessionSource, public AgentLauncher, public AgentLink {
 public:
  std::uint64_t now = 5'000'000;
  std::optional<std::uint64_t> stop_at;
  bool stopped = false;

  std::optional<std::uint32_t> console = 2;
  std::vector<SessionEvent> pending;

  Conduct conduct = Conduct::healthy;
  bool obeys_stop = true;
  bool launch_fails = false;
  int next_pid = 100;
  std::set<int> live;
  std::vector<LaunchRequest> launches;
  std::vector<std::uint64_t> launch_times;
  std::vector<int> terminated;
  std::vector<std::uint64_t> termination_times;
  std::atomic<int> stops_sent{0};
  std::vector<std::string> tokens;
  std::vector<std::string> events;  // "token", "launch" in the order they happened
  service::HeartbeatView beat;
  std::uint32_t progress = 0;

  std::vector<std::string> log;
  std::map<std::string, std::uint64_t> faults;
  int trials = 0;
  bool stop_during_trial = false;

  std::uint64_t now_ms() override { return now; }
  bool wait_for_stop(std::chrono::milliseconds limit) override {
    if (stopped) return true;
    const std::uint64_t until = now + static_cast<std::uint64_t>(limit.count());
    if (stop_at && *stop_at <= until) {
      now = std::max(now, *stop_at);
      stopped = true;
      return true;
    }
    now = until;
    return false;
  }
  bool stop_requested() override { return stopped; }

  std::optional<std::uint32_t> console_session() override { return console; }
  std::vector<SessionEvent> take_events() override { return std::exchange(pending, {}); }

  zembrik::Result<int> launch(const LaunchRequest& request) override {
    events.push_back("launch");
    launches.push_back(request);
    launch_times.push_back(now);
    if (launch_fails) return zembrik::Error{"no such user"};
    const int pid = next_pid++;
    live.insert(pid);
    return pid;
  }
  bool running(int pid) override { return live.contains(pid); }
  bool wait_exit(int pid, std::chrono::milliseconds limit) override {
    if (obeys_stop) {
      live.erase(pid);
      return true;
    }
    now += static_cast<std::uint64_t>(limit.count());
    return false;
  }
  void terminate(int pid) override {
    live.erase(pid);
    terminated.push_back(pid);
    termination_times.push_back(now);
  }

  service::HeartbeatView heartbeat() override { return beat; }
  void reset_heartbeat() override {
    beat.count = 0;
    beat.last_tick = 0;
    beat.active_variant = -1;
  }
  void set_token(std::string token) override {
    events.push_back("token");
    tokens.push_back(std::move(token));
  }
  void send_stop() override { ++stops_sent; }

  // What the live agent reports before the loop's next look.
  void agent_acts() {
    if (live.empty()) return;
    const bool first = beat.count == 0;
    switch (conduct) {
      case Conduct::healthy: ++progress; break;
      case Conduct::hangs: if (!first) return; break;
      case Conduct::freezes: break;
      case Conduct::mute: return;
    }
    ++beat.count;
    beat.last_tick = now;
    beat.last_prog = progress;
    beat.last_line = "STAT prog=" + std::to_string(progress);
  }

  LoopParts parts() {
    return LoopParts{
        *this,
        *this,
        *this,
        *this,
        [this](std::string_view line) { log.emplace_back(line); },
        [this](std::string_view key) {
          const auto found = faults.find(std::string(key));
          return found == faults.end() ? std::uint64_t{0} : found->second;
        },
        [this]() -> zembrik::Result<std::string> { return "t" + std::to_string(launches.size()); },
        [this](std::uint32_t, const std::function<bool()>& stop_requested) {
          ++trials;
          if (stop_during_trial) stopped = true;
          EXPECT_EQ(stop_requested(), stop_during_trial);
        },
    };
  }

  int lines_with(std::string_view text) const {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    }));
  }
};

class SupervisionLoopTest : public ::testing::Test {
 protected:
  World world;
  SupervisionLoop loop{world.parts()};

  // Lets the agent act, then ticks; false once the loop ended.
  bool ticks(int count) {
    for (int i = 0; i < count; ++i) {
      world.agent_acts();
      if (!loop.tick()) return false;
    }
    return true;
  }
};

TEST_F(SupervisionLoopTest, StartsOneAgentInTheConsoleSessionAfterTheTrial) {
  ASSERT_TRUE(ticks(1));
  ASSERT_EQ(world.launches.size(), 1U);
  EXPECT_EQ(world.launches[0].session, 2U);
  EXPECT_EQ(world.launches[0].token, "t0");
  EXPECT_EQ(world.events, (std::vector<std::string>{"token", "launch"}));
  EXPECT_EQ(world.trials, 1);
  EXPECT_EQ(world.lines_with("发现 console 会话 2 → 注入 Agent"), 1);
  EXPECT_EQ(world.lines_with("Agent 已拉起：pid=100"), 1);

  // A healthy agent is left alone, and the heartbeat report comes every 15th tick.
  ASSERT_TRUE(ticks(29));
  EXPECT_EQ(world.launches.size(), 1U);
  EXPECT_EQ(world.lines_with("心跳：console 会话 = 2；IPC 消息 "), 2);
  EXPECT_EQ(world.trials, 1);
}

TEST_F(SupervisionLoopTest, LockStopsPolitelyAndUnlockStartsAtOnce) {
  ASSERT_TRUE(ticks(3));
  world.pending = {{7, 2}};
  ASSERT_TRUE(ticks(1));
  EXPECT_EQ(world.lines_with("会话事件：SESSION_LOCK（锁屏）（会话 2）"), 1);
  EXPECT_EQ(world.lines_with("收掉 Agent pid=100（原会话 2，先礼后兵）"), 1);
  EXPECT_EQ(world.lines_with("Agent 已按 STOP 自行退出"), 1);
  EXPECT_EQ(world.stops_sent, 1);
  EXPECT_TRUE(world.live.empty());
  ASSERT_TRUE(ticks(10));
  EXPECT_EQ(world.launches.size(), 1U);

  world.pending = {{8, 2}};
  ASSERT_TRUE(ticks(1));
  EXPECT_EQ(world.lines_with("会话事件：SESSION_UNLOCK（解锁）（会话 2）"), 1);
  EXPECT_EQ(world.launches.size(), 2U);
  EXPECT_EQ(world.launch_times[1], world.now);
}

TEST_F(SupervisionLoopTest, LogoffWaitsForANewLogon) {
  ASSERT_TRUE(ticks(2));
  world.pending = {{6, 2}};
  world.console.reset();
  ASSERT_TRUE(ticks(1));
  EXPECT_EQ(world.lines_with("SESSION_LOGOFF（注销）"), 1);
  EXPECT_TRUE(world.live.empty());
  world.console = 4;
  ASSERT_TRUE(ticks(5));
  EXPECT_EQ(world.launches.size(), 1U);
  world.pending = {{5, 4}};
  ASSERT_TRUE(ticks(1));
  ASSERT_EQ(world.launches.size(), 2U);
  EXPECT_EQ(world.launches[1].session, 4U);
}

TEST_F(SupervisionLoopTest, EventsOfAnotherSessionLeaveTheConsoleAgentAlone) {
  ASSERT_TRUE(ticks(2));
  world.pending = {{7, 3}, {6, 3}, {5, 9}};
  ASSERT_TRUE(ticks(5));
  EXPECT_EQ(world.stops_sent, 0);
  EXPECT_EQ(world.live, (std::set<int>{100}));
  // The logon elsewhere forced a new look, but no second agent beside the live one.
  EXPECT_EQ(world.launches.size(), 1U);
}

TEST_F(SupervisionLoopTest, NoConsoleSessionMeansNoAgent) {
  ASSERT_TRUE(ticks(2));
  world.console.reset();
  ASSERT_TRUE(ticks(1));
  EXPECT_EQ(world.lines_with("console 会话消失（锁屏/注销/无用户登录）→ 收掉 Agent"), 1);
  EXPECT_TRUE(world.live.empty());
  ASSERT_TRUE(ticks(5));
  EXPECT_EQ(world.launches.size(), 1U);
  world.console = 2;
  ASSERT_TRUE(ticks(1));
  EXPECT_EQ(world.launches.size(), 2U);
}

TEST_F(SupervisionLoopTest, ConsoleSwitchRestartsPolitelyInTheNewSession) {
  ASSERT_TRUE(ticks(3));
  world.console = 5;
  ASSERT_TRUE(ticks(1));
  EXPECT_EQ(world.lines_with("会话 2 → 5（Agent 存活但会话变了）→ 重新注入"), 1);
  EXPECT_EQ(world.stops_sent, 1);
  ASSERT_EQ(world.launches.size(), 2U);
  EXPECT_EQ(world.launches[1].session, 5U);
  EXPECT_EQ(world.live, (std::set<int>{101}));
}

TEST_F(SupervisionLoopTest, ExitedAgentIsReplaced) {
  ASSERT_TRUE(ticks(2));
  world.live.clear();
  ASSERT_TRUE(ticks(1));
  EXPECT_EQ(world.lines_with("会话 2 → 2（Agent 已退出）→ 重新注入"), 1);
  EXPECT_EQ(world.launches.size(), 2U);
}

TEST_F(SupervisionLoopTest, HungAgentIsKilledWithoutStopAndReplacedAtOnce) {
  world.conduct = Conduct::hangs;
  ASSERT_TRUE(ticks(2));  // start, first line
  const std::uint64_t last_line = world.beat.last_tick;
  while (world.terminated.empty()) ASSERT_TRUE(ticks(1));
  EXPECT_EQ(world.termination_times[0] - last_line, 7000U);
  EXPECT_EQ(world.stops_sent, 0);
  EXPECT_EQ(world.lines_with("Agent 进程还在，但已 7000 ms 没有心跳（阈值 6000ms）→ 判定为卡死，重新注入"), 1);
  EXPECT_EQ(world.lines_with("不算稳定）→ 连续故障计数保持为 1"), 1);
  ASSERT_EQ(world.launches.size(), 2U);
  EXPECT_EQ(world.launch_times[1], world.termination_times[0]);
}

TEST_F(SupervisionLoopTest, AgentThatNeverReportsIsNotJudgedHung) {
  world.conduct = Conduct::mute;
  ASSERT_TRUE(ticks(40));
  EXPECT_TRUE(world.terminated.empty());
  EXPECT_EQ(world.launches.size(), 1U);
}

TEST_F(SupervisionLoopTest, FrozenAgentIsKilledAfterEightStillSeconds) {
  world.conduct = Conduct::freezes;
  ASSERT_TRUE(ticks(2));
  const std::uint64_t first_seen = world.now;
  while (world.terminated.empty()) ASSERT_TRUE(ticks(1));
  EXPECT_EQ(world.termination_times[0] - first_seen, 8000U);
  EXPECT_EQ(world.lines_with("ms 前），但采集进度 0 已经 8 秒没动 → 判定冻结（连续第 1 次）"), 1);
  EXPECT_EQ(world.stops_sent, 0);
  EXPECT_EQ(world.launches.size(), 2U);
}

TEST_F(SupervisionLoopTest, RepeatedHangsBackOffTwoFourEightSixteenThirtyThirty) {
  world.conduct = Conduct::hangs;
  ASSERT_TRUE(ticks(1));
  while (world.launches.size() < 8) ASSERT_TRUE(ticks(1));
  std::vector<std::uint64_t> waits;
  for (std::size_t i = 0; i + 1 < world.launches.size(); ++i) {
    waits.push_back((world.launch_times[i + 1] - world.termination_times[i]) / 1000);
  }
  EXPECT_EQ(waits, (std::vector<std::uint64_t>{0, 2, 4, 8, 16, 30, 30}));
  EXPECT_EQ(world.lines_with("→ 判定为卡死；连续第 6 次，退避 30 秒后再注入"), 1);
  EXPECT_EQ(world.lines_with("退避中："), 6);
}

TEST_F(SupervisionLoopTest, FailedStartsRetryTwoFourEightSixteenThirtyThirty) {
  world.launch_fails = true;
  while (world.launches.size() < 7) ASSERT_TRUE(ticks(1));
  std::vector<std::uint64_t> waits;
  for (std::size_t i = 0; i + 1 < world.launches.size(); ++i) {
    waits.push_back((world.launch_times[i + 1] - world.launch_times[i]) / 1000);
  }
  EXPECT_EQ(waits, (std::vector<std::uint64_t>{2, 4, 8, 16, 30, 30}));
  EXPECT_EQ(world.lines_with("组合 #3 这次失败了：no such user"), 7);
  EXPECT_EQ(world.lines_with("Agent 拉起失败 → 30 秒后重试"), 3);
  EXPECT_EQ(world.lines_with("退避中：2 秒后再尝试注入"), 1);
  EXPECT_EQ(world.lines_with("退避中："), 6);
  EXPECT_EQ(world.trials, 1);
}

TEST_F(SupervisionLoopTest, StopDuringBackOffEndsWithinATick) {
  world.launch_fails = true;
  ASSERT_TRUE(ticks(4));
  world.stop_at = world.now + 400;
  const std::uint64_t asked = *world.stop_at;
  loop.run();
  EXPECT_LE(world.now - asked, 1000U);
  EXPECT_EQ(world.lines_with("收到停止控制"), 1);
}

TEST_F(SupervisionLoopTest, StopEndsTheAgentPolitelyOrByForce) {
  ASSERT_TRUE(ticks(2));
  world.obeys_stop = false;
  world.stop_at = world.now + 500;
  loop.run();
  EXPECT_EQ(world.stops_sent, 1);
  EXPECT_EQ(world.lines_with("Agent 3 秒内没有自行退出 → 强杀"), 1);
  EXPECT_EQ(world.terminated, (std::vector<int>{100}));
  EXPECT_FALSE(loop.agent_pid());
}

TEST_F(SupervisionLoopTest, StopDuringTheTrialStartsNoAgent) {
  world.stop_during_trial = true;
  EXPECT_TRUE(loop.tick());
  EXPECT_FALSE(loop.tick());
  EXPECT_TRUE(world.launches.empty());
}

TEST_F(SupervisionLoopTest, FaultFileHangAndFreezeReachTheRightGenerations) {
  struct Case {
    std::map<std::string, std::uint64_t> faults;
    std::uint64_t first_hang, later_hang, first_freeze, later_freeze;
  };
  const std::vector<Case> cases{
      {{}, 0, 0, 0, 0},
      {{{"hang", 10}}, 10, 0, 0, 0},
      {{{"hangall", 7}}, 7, 7, 0, 0},
      {{{"hang", 10}, {"hangall", 7}}, 10, 7, 0, 0},
      {{{"freeze", 5}}, 0, 0, 5, 0},
      {{{"freeze", 5}, {"freezeall", 3}}, 0, 0, 5, 3},
  };
  for (const Case& c : cases) {
    World fresh;
    fresh.faults = c.faults;
    SupervisionLoop own{fresh.parts()};
    own.tick();
    fresh.live.clear();
    own.tick();
    ASSERT_EQ(fresh.launches.size(), 2U);
    EXPECT_EQ(fresh.launches[0].hang_seconds, c.first_hang);
    EXPECT_EQ(fresh.launches[1].hang_seconds, c.later_hang);
    EXPECT_EQ(fresh.launches[0].freeze_seconds, c.first_freeze);
    EXPECT_EQ(fresh.launches[1].freeze_seconds, c.later_freeze);
  }
}

TEST(SessionEventsTest, TypesMapOntoNamesAndClasses) {
  EXPECT_EQ(event_class(1), EventClass::desktop_available);
  EXPECT_EQ(event_class(2), EventClass::desktop_gone);
  EXPECT_EQ(event_class(7), EventClass::desktop_gone);
  EXPECT_EQ(event_class(8), EventClass::desktop_available);
  EXPECT_EQ(event_class(10), EventClass::none);
  EXPECT_EQ(event_name(10), "<未知事件>");
  EXPECT_EQ(event_name(6), "SESSION_LOGOFF（注销）");
}

}  // namespace
}  // namespace quenlo::supervise
