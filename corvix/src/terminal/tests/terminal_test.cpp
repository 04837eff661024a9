// Local terminals end to end: real bash and zsh started through the
// dispatcher, their events, prompt marks, input, size and end.
#include <gtest/gtest.h>

#include "terminal/pty/pty_sessions.h"
#include "terminal_fixture.h"

namespace corvix {
namespace {

using namespace std::chrono_literals;
using testing::TerminalTest;

const std::string kPromptStart = "\x1b]133;A\x07";
const std::string kInputStart = "\x1b]133;B\x07";
const std::string kWorkingFolder = "\x1b]7;file://";

std::string finished(int status) { return "\x1b]133;D;" + std::to_string(status) + "\x07"; }

class ShellTest : public TerminalTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShellTest, RunsWithPromptMarksSizeAndExitStatus) {
  const std::string shell = GetParam();
  const std::string tab = "tab-" + shell;
  ASSERT_EQ(create(tab, shell).json, "true");

  ASSERT_TRUE(events_.wait_output(tab, kInputStart)) << events_.output(tab);
  const auto first = events_.of_tab(tab);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front().name, "terminal:state");
  EXPECT_EQ(first.front().payload, (Json{{"tabId", tab}, {"state", "connected"}}));
  const std::string start = events_.output(tab);
  EXPECT_NE(start.find(kPromptStart), std::string::npos);
  EXPECT_NE(start.find(kWorkingFolder), std::string::npos);
  EXPECT_EQ(start.find("\x1b]133;D;"), std::string::npos) << "the first prompt carries no finished mark";

  write(tab, "(exit 7)\r");
  ASSERT_TRUE(events_.wait_output(tab, finished(7))) << events_.output(tab);

  ASSERT_EQ(call("terminal_resize", Json{{"tabId", tab}, {"cols", 101}, {"rows", 33}}).json, "null");
  write(tab, "stty size\r");
  ASSERT_TRUE(events_.wait_output(tab, "33 101")) << events_.output(tab);

  // A second create of a live id starts nothing and sends nothing.
  const auto before = events_.of_tab(tab).size();
  ASSERT_EQ(create(tab, shell).json, "true");
  write(tab, "echo ab''cd\r");
  ASSERT_TRUE(events_.wait_output(tab, "abcd"));
  for (std::size_t i = before; i < events_.of_tab(tab).size(); ++i) EXPECT_NE(events_.of_tab(tab)[i].name, "terminal:state");

  write(tab, "exit 3\r");
  ASSERT_TRUE(events_.wait_event(tab, "terminal:state") && events_.wait([&] {
    return events_.of_tab(tab).back().payload.value("state", "") == "disconnected";
  }));
  const auto all = events_.of_tab(tab);
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[all.size() - 2].name, "terminal:exit");
  EXPECT_EQ(all[all.size() - 2].payload, (Json{{"tabId", tab}, {"exitCode", 3}}));
  for (std::size_t i = 0; i + 2 < all.size(); ++i) EXPECT_NE(all[i].name, "terminal:exit");
  EXPECT_EQ(call("terminal_destroy", Json{{"tabId", tab}}).json, "true");
}

INSTANTIATE_TEST_SUITE_P(BashAndZsh, ShellTest, ::testing::Values("bash", "zsh"));

TEST_F(TerminalTest, ZshWithoutZdotdirReadsTheUserFilesOnce) {
  testing::ScopedEnv zdot_cleared("ZDOTDIR", "");
  ::unsetenv("ZDOTDIR");
  ASSERT_TRUE(platform::write_file_atomic(home_ / ".zshrc", "echo user-rc-$((++ZRC_COUNT))\n"));
  ASSERT_TRUE(platform::write_file_atomic(home_ / ".zshenv", "echo user-env\n"));
  ASSERT_EQ(create("z", "zsh").json, "true");
  ASSERT_TRUE(events_.wait_output("z", kInputStart)) << events_.output("z");
  write("z", "echo count=$ZRC_COUNT\r");
  ASSERT_TRUE(events_.wait_output("z", "count=1")) << events_.output("z");
  const std::string out = events_.output("z");
  EXPECT_NE(out.find("user-env"), std::string::npos);
  EXPECT_EQ(out.find("user-rc-2"), std::string::npos);
  // The variables went to the shell only.
  EXPECT_EQ(std::getenv("_ZEMBRIK_TEMP_ZDOTDIR"), nullptr);
}

TEST_F(TerminalTest, DestroyKillsTheShellAndTheReaderReportsTheEnd) {
  ASSERT_EQ(create("k", "bash").json, "true");
  ASSERT_TRUE(events_.wait_output("k", kInputStart));
  write("k", "sleep 100\r");
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(call("terminal_destroy", Json{{"tabId", "k"}}).json, "true");
  ASSERT_TRUE(events_.wait([&] {
    const auto all = events_.of_tab("k");
    return all.back().name == "terminal:state" && all.back().payload.at("state") == "disconnected";
  }, 5s));
  // Unknown ids are no error.
  EXPECT_EQ(call("terminal_write", Json{{"tabId", "k"}, {"data", "x"}}).json, "null");
  EXPECT_EQ(call("terminal_resize", Json{{"tabId", "k"}, {"cols", 10}, {"rows", 10}}).json, "null");
  EXPECT_EQ(call("terminal_destroy", Json{{"tabId", "k"}}).json, "true");
}

TEST_F(TerminalTest, TabsWithoutALocalShellOnThisPlatform) {
  struct Case {
    const char* shell;
    std::string answer;
  };
  for (const auto& c : std::vector<Case>{{"cmd", "\"cmd tabs are not supported on this platform\""},
                                         {"powershell", "\"powershell tabs are not supported on this platform\""},
                                         {"wsl", "\"wsl tabs are not supported on this platform\""},
                                         {"ftp", "\"Empty executable path\""},
                                         {"rdp", "true"},
                                         {"desk", "true"}}) {
    EXPECT_EQ(create(std::string("x-") + c.shell, c.shell).json, c.answer) << c.shell;
  }
  EXPECT_TRUE(events_.events().empty());
}

struct Recorder : PtyListener {
  std::mutex mutex;
  std::vector<std::string> seen;
  void on_state(const std::string&, std::string_view state) override {
    std::lock_guard lock(mutex);
    seen.push_back(std::string(state));
  }
  void on_output(const std::string&, const std::string&) override {}
  void on_exit(const std::string&, int code) override {
    std::lock_guard lock(mutex);
    seen.push_back("exit " + std::to_string(code));
  }
};

TEST(PtySessionTableTest, MissingProgramAndMissingFolderFailToSpawn) {
  Recorder listener;
  PtySessionTable table(listener);
  auto failed = table.spawn("a", {"/nonexistent/shell", {}, {}}, std::nullopt, {80, 24});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "spawn failed: No such file or directory");
  failed = table.spawn("a", {"/bin/sh", {"-c", "true"}, {}}, "/nonexistent/folder", {80, 24});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "spawn failed: No such file or directory");
  EXPECT_FALSE(table.contains("a"));
  EXPECT_TRUE(listener.seen.empty());

  ASSERT_TRUE(table.spawn("b", {"/bin/sh", {"-c", "kill -TERM $$"}, {}}, std::nullopt, {80, 24}));
  for (int i = 0; i < 500; ++i) {
    std::lock_guard lock(listener.mutex);
    if (listener.seen.size() == 3) break;
    listener.mutex.unlock();
    std::this_thread::sleep_for(10ms);
    listener.mutex.lock();
  }
  std::lock_guard lock(listener.mutex);
  EXPECT_EQ(listener.seen, (std::vector<std::string>{"connected", "exit 143", "disconnected"}));
  EXPECT_TRUE(table.contains("b")) << "an ended shell stays until it is killed";
}

}  // namespace
}  // namespace corvix
