// Hosting with a stand-in agent: readiness, an explained immediate exit,
// Stop sharing, the back-off and cap of restarts, one agent after concurrent
// starts and the guardian, a bounded stop of an agent that ignores SIGTERM,
// and the record of an earlier run's agent.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "desk/hosting/agent_copy.h"
#include "desk/hosting/hosting.h"
#include "platform/owned_process.h"
#include "tests/support/build_path.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

namespace corvix::desk {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kTicket = "T1cket-secret";

struct Start {
  int pid = 0;
  long long ns = 0;
};

bool alive(int pid) { return ::kill(pid, 0) == 0; }

using zembrik::testing::eventually;

class HostingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    ASSERT_FALSE(dir_.empty());
    fs::create_directories(dir_ / "agent");
    fs::copy_file(zembrik::testing::build_path(FAKE_AGENT), dir_ / "agent" / "quenlo");
    ::setenv(kAgentPathVariable, (dir_ / "agent" / "quenlo").c_str(), 1);
    ::setenv("FAKE_AGENT_PIDS", (dir_ / "pids").c_str(), 1);
    ::setenv("FAKE_AGENT_TICKET", kTicket, 1);
    ::setenv("DISPLAY", ":0", 1);
    limits_.ready_wait = 10s;
    limits_.ready_poll = 50ms;
    limits_.stop_grace = 500ms;
    limits_.guardian_period = 50ms;
    limits_.backoff = {100ms, 300ms, 700ms, 1000ms};
  }
  void TearDown() override {
    hosting_.reset();
    for (const Start& s : starts())
      if (alive(s.pid)) ::kill(s.pid, SIGKILL);
  }
  Hosting& hosting() {
    if (!hosting_) hosting_ = std::make_unique<Hosting>(dir_ / "data", limits_);
    return *hosting_;
  }
  std::vector<Start> starts(const char* file = "pids") {
    std::vector<Start> out;
    std::ifstream in(dir_ / file);
    Start s;
    while (in >> s.pid >> s.ns) out.push_back(s);
    return out;
  }
  int alive_agents() {
    int n = 0;
    for (const Start& s : starts()) {
      // A zombie still answers kill(0); only running ones count.
      std::ifstream stat("/proc/" + std::to_string(s.pid) + "/stat");
      std::string line;
      if (std::getline(stat, line) && line.find(") Z ") == std::string::npos) ++n;
    }
    return n;
  }
  HostRequest request(const std::string& room) { return {"127.0.0.1:9", room, kTicket, false, std::nullopt}; }

  zembrik::testing::TempFolder temp_;
  fs::path dir_;
  HostingLimits limits_;
  std::unique_ptr<Hosting> hosting_;
};

TEST_F(HostingTest, ReadyInTimeWithTheTicketOnStandardInputOnly) {
  const auto marker = hosting().start(request("ready"));
  ASSERT_TRUE(marker) << marker.error();
  EXPECT_EQ(marker.value(), dir_ / "data" / "desk" / "ready.ready");
  ASSERT_TRUE(hosting().wait_ready(marker.value()));
  EXPECT_EQ(hosting().current_room(), "ready");
  const int pid = *hosting().agent_pid();
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
  const std::string args((std::istreambuf_iterator<char>(cmdline)), {});
  EXPECT_EQ(args.find(kTicket), std::string::npos);
  hosting().stop();
  EXPECT_FALSE(alive(pid));
  EXPECT_FALSE(fs::exists(marker.value()));
  EXPECT_EQ(hosting().current_room(), "");
}

TEST_F(HostingTest, RoomsAndRelaysTheAgentCouldMisreadAreRefusedBeforeItStarts) {
  const std::string relay = "127.0.0.1:9";
  for (const std::string& bad : {std::string("--service"), std::string("-r"), std::string("a b"), std::string("a\tb"),
                                 std::string("a\nb"), std::string("a\x7f"), std::string("a\xc2\x85")}) {
    for (const bool as_room : {true, false}) {
      const HostRequest request{as_room ? relay : bad, as_room ? bad : "ready", kTicket, false, std::nullopt};
      const auto refused = hosting().start(request);
      ASSERT_FALSE(refused) << bad;
      EXPECT_EQ(refused.kind(), ErrorKind::invalid_argument) << bad;
      EXPECT_NE(refused.error().find(as_room ? "room" : "relay"), std::string::npos) << refused.error();
    }
  }
  EXPECT_TRUE(starts().empty()) << "no agent was started";
  EXPECT_TRUE(hosting().start(request("ready")));
}

TEST_F(HostingTest, ImmediateExitIsExplainedByItsClassAndNotRestarted) {
  const auto marker = hosting().start(request("exit-now"));
  ASSERT_TRUE(marker);
  const Status ready = hosting().wait_ready(marker.value());
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().rfind("采集进程启动后立刻退出了 —— ", 0), 0u) << ready.error();
  EXPECT_NE(ready.error().find("中继地址"), std::string::npos) << ready.error();
  EXPECT_EQ(ready.error().find(dir_.string()), std::string::npos) << ready.error();
  EXPECT_EQ(hosting().current_room(), "");
  std::this_thread::sleep_for(limits_.backoff[0] + 5 * limits_.guardian_period);  // time for a wrong restart
  EXPECT_EQ(starts().size(), 1u);
}

TEST_F(HostingTest, NoPictureInTimeIsExplainedAndTheAgentStopped) {
  limits_.ready_wait = 500ms;
  const auto marker = hosting().start(request("silent"));
  ASSERT_TRUE(marker);
  const Status ready = hosting().wait_ready(marker.value());
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().rfind("等了 0 秒也没等到画面开始推送 —— ", 0), 0u) << ready.error();
  EXPECT_EQ(alive_agents(), 0);
}

TEST_F(HostingTest, StopSharingEndsHostingWithoutRestart) {
  const auto marker = hosting().start(request("stop77"));
  ASSERT_TRUE(marker);
  ASSERT_TRUE(hosting().wait_ready(marker.value()));
  // The slot is given up first, the marker removed once the agent is stopped.
  EXPECT_TRUE(eventually([&] { return hosting().current_room().empty() && !fs::exists(marker.value()); }, 20s));
  std::this_thread::sleep_for(limits_.backoff[0] + 5 * limits_.guardian_period);
  EXPECT_EQ(starts().size(), 1u);
}

TEST_F(HostingTest, QuickExitsBackOffLongerEachTimeAndRestartsAreCapped) {
  limits_.restart_limit = 3;
  ASSERT_TRUE(hosting().start(request("quick")));
  ASSERT_TRUE(eventually([&] { return starts().size() >= 4 && hosting().current_room().empty(); }, 20s));
  const auto s = starts();
  ASSERT_EQ(s.size(), 4u);
  // From an agent's exit to the next start: a loaded machine may start the
  // script late, which would shorten a start-to-start gap.
  const auto exits = starts("pids.exits");
  ASSERT_GE(exits.size(), 3u);
  const auto gap = [&](std::size_t i) { return std::chrono::nanoseconds(s[i + 1].ns - exits[i].ns); };
  EXPECT_GE(gap(0), limits_.backoff[0]);
  EXPECT_GE(gap(1), limits_.backoff[1]);
  EXPECT_GE(gap(2), limits_.backoff[2]);
  std::this_thread::sleep_for(limits_.backoff[3] + 5 * limits_.guardian_period);
  EXPECT_EQ(starts().size(), 4u);
}

TEST_F(HostingTest, ConcurrentStartsAndTheGuardianLeaveExactlyOneAgent) {
  limits_.backoff = {20ms};
  ASSERT_TRUE(hosting().start(request("quick")));
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(hosting().start(request("ready")));
    });
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(eventually([&] { return alive_agents() == 1; }, 20s));
  std::this_thread::sleep_for(10 * limits_.guardian_period);
  EXPECT_EQ(alive_agents(), 1);
  EXPECT_EQ(hosting().current_room(), "ready");
  ASSERT_TRUE(hosting().agent_pid());
  EXPECT_TRUE(alive(*hosting().agent_pid()));
}

TEST_F(HostingTest, AnAgentThatIgnoresSigtermIsKilledWithinTheBound) {
  const auto marker = hosting().start(request("stubborn"));
  ASSERT_TRUE(marker);
  ASSERT_TRUE(hosting().wait_ready(marker.value()));
  const int pid = *hosting().agent_pid();
  const auto began = std::chrono::steady_clock::now();
  hosting().stop();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  EXPECT_FALSE(alive(pid));
}

// The hosting program's end reaches the agent as SIGHUP, before any SIGTERM.
TEST_F(HostingTest, TheHostingProgramsEndIsToldToTheAgentFirst) {
  const auto marker = hosting().start(request("hangup"));
  ASSERT_TRUE(marker);
  ASSERT_TRUE(hosting().wait_ready(marker.value()));
  const int pid = *hosting().agent_pid();
  EXPECT_TRUE(hosting().stop_as_host_ends());
  EXPECT_FALSE(alive(pid));
  std::ifstream log(dir_ / "agent" / "_proto_desk_host.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("host ends"), std::string::npos) << text;
  EXPECT_EQ(hosting().agent_pid(), std::nullopt);
}

TEST_F(HostingTest, OnlyAVerifiedRecordOfAnEarlierAgentIsStopped) {
  auto stranger = platform::OwnedProcess::start({"/bin/sleep", {"600"}, -1, {}});
  auto leftover = platform::OwnedProcess::start({"/bin/sleep", {"600"}, -1, {}});
  ASSERT_TRUE(stranger && leftover);
  const auto record = [](int pid, const std::string& started) {
    return std::to_string(pid) + " " + started + " " + fs::read_symlink("/proc/" + std::to_string(pid) + "/exe").string() + "\n";
  };
  const auto start_time = [](int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;
    return field;
  };
  fs::create_directories(dir_ / "data" / "desk");
  std::ofstream(dir_ / "data" / "desk" / "agent.pid") << record(stranger.value()->pid(), "12345");
  ASSERT_TRUE(hosting().start(request("ready")));
  EXPECT_TRUE(stranger.value()->running());
  hosting().stop();
  std::ofstream(dir_ / "data" / "desk" / "agent.pid") << record(leftover.value()->pid(), start_time(leftover.value()->pid()));
  ASSERT_TRUE(hosting().start(request("ready")));
  EXPECT_TRUE(leftover.value()->wait(10s));
  EXPECT_TRUE(stranger.value()->running());
}

}  // namespace
}  // namespace corvix::desk
