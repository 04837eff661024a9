// The command line as real runs of the program: what it prints and its exit code.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "entry/tests/program_run.h"
#include "tests/support/build_path.h"
#include "tests/support/temp_folder.h"

namespace quenlo::testing {
namespace {

using namespace std::chrono_literals;

const std::string kDeskHostUsage =
    "用法：quenlo desk-host --relay <host:port> --room <房间> --token <票据> [--secs N] [--ready-file <路径>] [--qcap <1|2|3>]\n";
const std::string kClipdemoUsage = "用法：quenlo clipdemo <host:port> <room> [token] [--selftest=文本]\n";
const std::string kFiledemoUsage = "用法：quenlo filedemo <host:port> <room> [token]\n";

TEST(ProgramRun, UsageTextsAndExitCodes) {
  const struct {
    std::vector<std::string> arguments;
    int exit_code;
    std::string out, err;
  } cases[] = {
      {{"desk-host", "--relay", "127.0.0.1:1", "--room", "r"}, 2, kDeskHostUsage, ""},
      {{"desk-host", "--relay", "127.0.0.1:1", "--room", "r", "--token"}, 2, kDeskHostUsage, ""},
      {{"desk-host", "--room", "r", "--token", "t"}, 2, kDeskHostUsage, ""},
      {{"desk-host", "--relay", "", "--room", "r", "--token", "t"}, 2, kDeskHostUsage, ""},
      {{"clipdemo"}, 0, kClipdemoUsage, ""},
      {{"clipdemo", "127.0.0.1:9"}, 0, kClipdemoUsage, ""},
      {{"filedemo", "127.0.0.1:9"}, 0, kFiledemoUsage, ""},
      {{"filedemo", "", "room"}, 0, kFiledemoUsage, ""},
      {{"clipdemo", "localhost:9000", "r"}, 0, "地址「localhost:9000」不是 host:port：invalid socket address syntax\n", ""},
      {{"filedemo", "[::1]", "r"}, 0, "地址「[::1]」不是 host:port：invalid socket address syntax\n", ""},
  };
  for (const auto& c : cases) {
    const auto run = run_quenlo(c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(run.err, c.err) << ::testing::PrintToString(c.arguments);
  }
}

// Output nobody reads any more (a closed pipe, as a peer or an X server that
// has gone) makes writes fail instead of ending the program by SIGPIPE.
TEST(ProgramRun, WritesToAClosedPipeDoNotEndTheProgram) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  ::close(pipe_fds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  std::string binary = zembrik::testing::build_path(QUENLO_BINARY);
  std::string word = "clipdemo";  // prints its usage and ends
  char* argv[] = {binary.data(), word.data(), nullptr};
  pid_t pid = -1;
  // SIGPIPE at its default, as a launcher leaves it (this test's own may ignore it).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const int spawned = ::posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "quenlo did not end";
  }
  EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
}

TEST(ProgramRun, CaptureDiagnosticsWithoutADisplayNameTheirWordOrEndTheProbe) {
  const std::string no_session =
      "Error: Error { kind: \"unavailable\", message: \"desktop capture needs an X11 session: DISPLAY is not set\" }\n";
  const struct {
    std::vector<std::string> arguments;
    int exit_code;
    std::string out_begins, err;
  } cases[] = {
      {{}, 0, "=== P0 ① DXGI Desktop Duplication 抓屏验证 ===\n", ""},
      {{"SINK", "Sessions"}, 0, "=== P0 ① DXGI Desktop Duplication 抓屏验证 ===\n", ""},
      {{"roundtrip", "hw"}, 1, "=== P0 ③ 闭环：抓屏 → NV12 → H.264 → 解码 → BMP ===\n", no_session},
      {{"rb", "secs"}, 1, "", no_session},
  };
  for (const auto& c : cases) {
    std::vector<std::string> command{
        "/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", zembrik::testing::build_path(QUENLO_BINARY)};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    const auto run = run_program(command);
    EXPECT_EQ(run.exit_code, c.exit_code) << ::testing::PrintToString(c.arguments);
    EXPECT_TRUE(run.out.starts_with(c.out_begins)) << ::testing::PrintToString(c.arguments) << run.out;
    EXPECT_EQ(run.err, c.err) << ::testing::PrintToString(c.arguments);
    if (c.exit_code == 0) {
      EXPECT_TRUE(run.out.ends_with("\n!! 所有显卡的所有 output 都抓不到画面\n")) << run.out;
    }
  }
}

// A copy of quenlo in a folder of its own, so that its log files are the
// test's alone.
class AgentCopy {
 public:
  AgentCopy() {
    EXPECT_FALSE(folder_.empty());
    std::filesystem::copy_file(zembrik::testing::build_path(QUENLO_BINARY), binary());
  }
  std::filesystem::path binary() const { return folder_ / "quenlo"; }
  std::string file(const char* name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  zembrik::testing::TempFolder temp_;
  std::filesystem::path folder_ = temp_.path();
};

// The DeskHost's standard output and error are _proto_agent.stdout.log: each
// message lands there without a stamp and in its own log with one.
TEST(ProgramRun, DeskHostChecksItsTargetAndClampsItsTimeWithoutShowingTheTicket) {
  const struct {
    std::vector<std::string> arguments;
    std::string line;
    int exit_code;
  } cases[] = {
      {{"desk-host", "--relay", "127.0.0.1:1", "--room", "r", "--token", "SECRETTICKET", "--secs", "10"},
       "本次会话最长 30 秒（传入 10，已夹到 [30, 28800]）\n", 0},
      {{"desk-host", "--relay", "127.0.0.1:1", "--room", "r", "--token", "SECRETTICKET", "--secs", "600"},
       "本次会话最长 600 秒\n", 0},
      {{"desk-host", "--relay", "127.0.0.1", "--room", "r", "--token", "SECRETTICKET"},
       "desk-host 失败：推流目标「127.0.0.1/r」非法：", 1},
  };
  // Without a display the session ends at once, after its start-up lines.
  const std::vector<std::string> no_display{"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"};
  for (const auto& c : cases) {
    const AgentCopy agent;
    std::vector<std::string> command = no_display;
    command.push_back(agent.binary().string());
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    const auto run = run_program(command);
    EXPECT_EQ(run.exit_code, c.exit_code) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    const std::string out = agent.file("_proto_agent.stdout.log");
    EXPECT_NE(out.find("──────── DeskHost 启动（宿主模式，一次性会话）────────\n"), std::string::npos) << out;
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_NE(agent.file("_proto_desk_host.log").find("] " + c.line), std::string::npos);
    EXPECT_EQ(out.find("SECRETTICKET"), std::string::npos) << out;
    EXPECT_EQ(out.find("[19"), std::string::npos) << "no stamps: " << out;
  }
  const AgentCopy agent;
  std::vector<std::string> command = no_display;
  command.push_back(agent.binary().string());
  for (const char* word : {"desk-host", "--relay", "127.0.0.1:1", "--room", "r", "--token", "SECRETTICKET"})
    command.emplace_back(word);
  (void)run_program(command);
  const std::string out = agent.file("_proto_agent.stdout.log");
  EXPECT_NE(out.find("票据写在命令行上"), std::string::npos);
  EXPECT_NE(out.find("DeskHost 到时退出\n"), std::string::npos) << out;
}

// A DeskAgent whose own session cannot be found stops at once with that
// error (on its standard error, the shared stdout log); one started without
// a session number reports the mismatch and goes on.
TEST(ProgramRun, DeskAgentStopsWithoutItsOwnSessionAndReportsAMissingNumber) {
  const std::vector<std::string> plain{"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "XDG_SESSION_ID"};
  {
    const AgentCopy agent;
    auto command = plain;
    command.insert(command.end(), {agent.binary().string(), "--agent", "--token", "t"});
    const auto run = run_program(command);
    std::ifstream cgroup("/proc/self/cgroup");
    const std::string groups{std::istreambuf_iterator<char>(cgroup), {}};
    if (groups.find("/session-") == std::string::npos) {  // else the scope names a session
      const std::string out = agent.file("_proto_agent.stdout.log");
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.err, "");
      EXPECT_NE(out.find("──────── DeskAgent 启动 ────────\n"), std::string::npos) << out;
      EXPECT_NE(out.find("Error: Error { kind: \"not found\", message: \"找不到本进程所在的会话"), std::string::npos) << out;
      EXPECT_EQ(agent.file("_proto_agent.log").find("身份（进程令牌）"), std::string::npos);
    }
  }
  const AgentCopy agent;
  auto command = plain;
  command.insert(command.end(), {"XDG_SESSION_ID=7", agent.binary().string(), "--agent", "--token", "t"});
  (void)run_program(command, std::chrono::seconds(5));
  EXPECT_NE(agent.file("_proto_agent.log").find("（父服务要求 4294967295）→ **会话不一致，方向错了**\n"), std::string::npos)
      << agent.file("_proto_agent.log");
}

// A service runs as root: an executable that others may replace, or one in a
// folder others may write, is refused before any work.
TEST(ProgramRun, ServiceRefusesAnExecutableOthersMayReplace) {
  if (::geteuid() != 0) GTEST_SKIP() << "the service runs as root";
  const zembrik::testing::TempFolder temp;
  ASSERT_FALSE(temp.path().empty());
  const std::filesystem::path& folder = temp.path();
  const auto copy = folder / "quenlo";
  std::filesystem::copy_file(zembrik::testing::build_path(QUENLO_BINARY), copy);
  const struct {
    mode_t folder_mode;
    mode_t file_mode;
    std::filesystem::path refused;
  } cases[] = {{0777, 0755, folder}, {0755, 0777, copy}, {0775, 0755, folder}};
  for (const auto& c : cases) {
    ::chmod(folder.c_str(), c.folder_mode);
    ::chmod(copy.c_str(), c.file_mode);
    const auto run = run_program({copy.string(), "--service"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(c.refused.string() + " 可被其他用户改写 → 服务拒绝使用"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace quenlo::testing
