#include "supervise/session_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <sstream>
#include <thread>

#include "nobody.h"
#include "roles/service_main.h"
#include "tests/support/build_path.h"
#include "tests/support/eventually.h"
#include "tests/support/reachable_copy.h"
#include "tests/support/temp_folder.h"

namespace quenlo::supervise {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testing::kNobody;
using testing::kNogroup;

TEST(AgentArgumentsTest, TheTokenNeverStandsOnTheCommandLine) {
  struct Case {
    LaunchRequest request;
    std::vector<std::string> arguments;
  };
  const std::vector<Case> cases{
      {{2, 0, 0, "abc"}, {"--agent", "2", "--token", "-"}},
      {{7, 10, 0, "abc"}, {"--agent", "7", "--hang", "10", "--token", "-"}},
      {{7, 0, 5, "abc"}, {"--agent", "7", "--freeze", "5", "--token", "-"}},
      {{7, 10, 5, ""}, {"--agent", "7", "--hang", "10", "--freeze", "5"}},
  };
  for (const Case& c : cases) EXPECT_EQ(agent_arguments(c.request), c.arguments);
}

TEST(AgentEnvironmentTest, CarriesTheUserAndTheSessionsDisplayOnly) {
  const AgentUser user{1000, 1000, {1000}, "alice", "/nonexistent/alice"};
  const auto x11 = agent_environment(user, {1000, "x11", ":5", "", "", ""}, "/run/user/1000");
  EXPECT_NE(std::find(x11.begin(), x11.end(), "DISPLAY=:5"), x11.end());
  EXPECT_NE(std::find(x11.begin(), x11.end(), "HOME=/nonexistent/alice"), x11.end());
  EXPECT_NE(std::find(x11.begin(), x11.end(), "XDG_RUNTIME_DIR=/run/user/1000"), x11.end());
  const auto wayland = agent_environment(user, {1000, "wayland", "", "", "", ""}, "/run/user/1000");
  EXPECT_NE(std::find(wayland.begin(), wayland.end(), "WAYLAND_DISPLAY=wayland-0"), wayland.end());
  for (const auto& pair : wayland) EXPECT_FALSE(pair.starts_with("DISPLAY=")) << pair;
}

TEST(PipeTokenTest, SixteenRandomBytesInHex) {
  auto first = roles::new_pipe_token();
  auto second = roles::new_pipe_token();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first.value().size(), 32U);
  EXPECT_EQ(first.value().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first.value(), second.value());
}

// A private folder for the test's files.
struct Scratch {
  zembrik::testing::TempFolder folder;
  fs::path path = folder.path();
};

TEST(FaultFileTest, FirstLineWinsAndAnUnsafeFileCountsAsEmpty) {
  Scratch scratch;
  const auto file = scratch.path / std::string(roles::kFaultFileName);
  std::ofstream(file) << "# test\nhang = 10\nhang=20\nfreeze=+5\nhangall=x\n";
  ::chmod(file.c_str(), 0644);
  ::chmod(scratch.path.c_str(), 0755);
  EXPECT_EQ(roles::fault_value(file, "hang"), 10U);
  EXPECT_EQ(roles::fault_value(file, "freeze"), 5U);
  EXPECT_EQ(roles::fault_value(file, "hangall"), 0U);
  EXPECT_EQ(roles::fault_value(file, "freezeall"), 0U);
  EXPECT_EQ(roles::fault_value(scratch.path / "missing", "hang"), 0U);
  ::chmod(file.c_str(), 0666);
  EXPECT_EQ(roles::fault_value(file, "hang"), 0U);
  ::chmod(file.c_str(), 0644);
  ::chmod(scratch.path.c_str(), 0777);
  EXPECT_EQ(roles::fault_value(file, "hang"), 0U);
}

TEST(SessionAgentHostTest, NeverStartsAnAgentAsRoot) {
  SessionAgentHost host(
      {zembrik::testing::build_path(QUENLO_BINARY)},
      [](std::uint32_t) -> zembrik::Result<SessionDesktop> { return SessionDesktop{0, "x11", ":0", "", "", ""}; },
      [](std::string_view) {});
  auto launched = host.launch({2, 0, 0, "t"});
  ASSERT_FALSE(launched);
  EXPECT_NE(launched.error().find("root"), std::string::npos);
}

// An agent started as nobody for session 3 on display :77, by root: the
// runtime folder others may enter, with nobody's own folder in it.
class AgentAsNobodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start an agent as another user";
    ::chmod(runtime_.path.c_str(), 0755);
    ASSERT_EQ(::mkdir(user_runtime_.c_str(), 0700), 0);
    ASSERT_EQ(::chown(user_runtime_.c_str(), kNobody, kNobody), 0);
  }

  HostPlaces places(const fs::path& agent) const { return {agent, runtime_.path}; }
  static SessionAgentHost::Lookup nobodys_session(std::string authority = "") {
    return [authority](std::uint32_t) -> zembrik::Result<SessionDesktop> {
      return SessionDesktop{kNobody, "x11", ":77", "3", authority, ""};
    };
  }

  Scratch runtime_;
  const fs::path user_runtime_ = runtime_.path / std::to_string(kNobody);
};

// An agent in a folder that only root may enter cannot run as the session's
// user: the failure says so, naming the folder.
TEST_F(AgentAsNobodyTest, AnAgentTheSessionUserCannotReachIsNamedAsSuch) {
  Scratch closed;  // mode 0700, root's
  const fs::path agent = closed.path / "quenlo";
  fs::copy_file(zembrik::testing::build_path(QUENLO_BINARY), agent);
  SessionAgentHost host(places(agent), nobodys_session(), [](std::string_view) {});
  auto launched = host.launch({3, 0, 0, "t"});
  ASSERT_FALSE(launched);
  EXPECT_NE(launched.error().find("无法以会话用户 nobody 的身份拉起 Agent：" + closed.path.string() + " 不让该用户进入或运行"),
            std::string::npos)
      << launched.error();
}

// A real clock; the stop request from another thread.
class RealTimer : public LoopTimer {
 public:
  std::uint64_t now_ms() override { return service::steady_ms()(); }
  bool wait_for_stop(std::chrono::milliseconds limit) override {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, limit, [&] { return stopped_; });
  }
  bool stop_requested() override {
    const std::lock_guard lock(lock_);
    return stopped_;
  }
  void stop() {
    const std::lock_guard lock(lock_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool stopped_ = false;
};

class OneSession : public SessionSource {
 public:
  std::optional<std::uint32_t> console_session() override { return 3; }
  std::vector<SessionEvent> take_events() override { return {}; }
};

std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The built agent as a child of the loop: started as nobody with the session's
// display and its token on standard input, it reports, and STOP ends it.
TEST_F(AgentAsNobodyTest, RealAgentRunsAsTheSessionUserAndObeysStop) {
  std::mutex log_lock;
  std::vector<std::string> log;
  const auto write_log = [&](std::string_view line) {
    const std::lock_guard lock(log_lock);
    log.emplace_back(line);
  };
  const fs::path authority = user_runtime_ / "xauth";
  std::ofstream(authority) << "cookie";
  ASSERT_EQ(::chown(authority.c_str(), kNobody, kNobody), 0);
  std::string why;
  const auto agent =
      zembrik::testing::ReachableCopy::make(zembrik::testing::build_path(QUENLO_BINARY), {kNobody, kNogroup, {}}, why);
  if (!agent) GTEST_SKIP() << why;
  SessionAgentHost host(places(agent->path()), nobodys_session(authority.string()), write_log);
  RealTimer timer;
  OneSession sessions;
  std::string token;
  SupervisionLoop loop(LoopParts{timer, sessions, host, host, write_log, [](std::string_view) { return std::uint64_t{0}; },
                                 [&]() -> zembrik::Result<std::string> {
                                   token = roles::new_pipe_token().value();
                                   return token;
                                 },
                                 [](std::uint32_t, const std::function<bool()>&) {}});
  std::thread running([&] { loop.run(); });

  // Wait for the agent's lines to reach the pipe, within 20 s.
  zembrik::testing::eventually([&] { return host.heartbeat().count >= 2; }, 20s);
  const auto pid = [&] {
    const std::lock_guard lock(log_lock);
    for (const auto& line : log)
      if (line.starts_with("Agent 已拉起：pid=")) return std::stoi(line.substr(line.find('=') + 1));
    return -1;
  }();
  const auto status = file_text("/proc/" + std::to_string(pid) + "/status");
  const auto environment = file_text("/proc/" + std::to_string(pid) + "/environ");
  auto command_line = file_text("/proc/" + std::to_string(pid) + "/cmdline");
  std::replace(command_line.begin(), command_line.end(), '\0', ' ');
  EXPECT_GE(host.heartbeat().count, 2U);

  timer.stop();
  running.join();

  ASSERT_GT(pid, 0);
  EXPECT_NE(status.find("Uid:\t65534\t65534\t65534\t65534"), std::string::npos) << status;
  EXPECT_NE(environment.find(std::string("DISPLAY=:77") + '\0'), std::string::npos);
  EXPECT_NE(environment.find("XAUTHORITY=" + authority.string() + '\0'), std::string::npos);
  EXPECT_NE(environment.find(std::string("XDG_SESSION_ID=3") + '\0'), std::string::npos);
  EXPECT_EQ(environment.find(token), std::string::npos);
  EXPECT_EQ(command_line.find(token), std::string::npos);
  EXPECT_NE(command_line.find("--agent 3 --token -"), std::string::npos) << command_line;
  const std::lock_guard lock(log_lock);
  EXPECT_NE(std::find(log.begin(), log.end(), "Agent 已按 STOP 自行退出"), log.end());
  // The agent knows its session: its HELLO names the one it was started for.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.find("HELLO pid=") != std::string::npos && line.find(" session=3 ") != std::string::npos;
  }));
  for (const auto& line : log) EXPECT_EQ(line.find(token), std::string::npos) << line;
}

}  // namespace
}  // namespace quenlo::supervise
