// The command line as real runs of the program: what it prints and its exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "entry/tests/program_run.h"

namespace quenlo::testing {
namespace {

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
      {{"hw", "roundtrip"}, 1, "=== P0 ③ 闭环：抓屏 → NV12 → H.264 → 解码 → BMP ===\n", no_session},
      {{"rb", "secs"}, 1, "", no_session},
  };
  for (const auto& c : cases) {
    std::vector<std::string> command{"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", QUENLO_BINARY};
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
  const std::vector<std::string> no_display{"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", QUENLO_BINARY};
  for (const auto& c : cases) {
    std::vector<std::string> command = no_display;
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    const auto run = run_program(command);
    EXPECT_EQ(run.exit_code, c.exit_code) << ::testing::PrintToString(c.arguments);
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("SECRETTICKET"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
  std::vector<std::string> command = no_display;
  for (const char* word : {"desk-host", "--relay", "127.0.0.1:1", "--room", "r", "--token", "SECRETTICKET"})
    command.emplace_back(word);
  const auto run = run_program(command);
  EXPECT_NE(run.out.find("票据写在命令行上"), std::string::npos);
  EXPECT_NE(run.out.find("DeskHost 到时退出\n"), std::string::npos) << run.out;
}

// A service runs as root: an executable that others may replace, or one in a
// folder others may write, is refused before any work.
TEST(ProgramRun, ServiceRefusesAnExecutableOthersMayReplace) {
  if (::geteuid() != 0) GTEST_SKIP() << "the service runs as root";
  char name[] = "/tmp/quenlo-exe-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::filesystem::path folder(name);
  const auto copy = folder / "quenlo";
  std::filesystem::copy_file(QUENLO_BINARY, copy);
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
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quenlo::testing
