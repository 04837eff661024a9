// Local terminals end to end: real bash and zsh started through the
// dispatcher, their events, prompt marks, input, size and end.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <regex>

#include "platform/files.h"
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

// Descriptors of this process on a pseudo terminal.
int terminal_descriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target == "/dev/ptmx" || target.starts_with("/dev/pts/")) ++count;
  }
  return count;
}

TEST_F(TerminalTest, DestroyFreesTheTerminalAndReapsTheShellBeforeItAnswers) {
  ASSERT_EQ(create("d", "bash").json, "true");
  ASSERT_TRUE(events_.wait_output("d", kInputStart));
  // A process of another session keeps the terminal open.
  write("d", "setsid sleep 5 & echo shell=$$\r");
  std::string out;
  std::smatch found;
  ASSERT_TRUE(events_.wait([&] {
    out = events_.output("d");
    return std::regex_search(out, found, std::regex("shell=([0-9]+)"));
  })) << out;
  const pid_t shell = std::stoi(found[1].str());
  const auto destroyed = call_within("terminal_destroy", Json{{"tabId", "d"}}, 3s);
  ASSERT_TRUE(destroyed);
  EXPECT_EQ(destroyed->json, "true");
  EXPECT_EQ(terminal_descriptors(), 0);
  EXPECT_TRUE(::kill(shell, 0) < 0 && errno == ESRCH) << "the shell is reaped";
}

// Terminals that have stopped reading their input.
class NonReadingTest : public TerminalTest {
 protected:
  // A bash tab in raw mode, so that what is written waits in the terminal
  // rather than being dropped by line editing; it sleeps, then runs `then`.
  void start_non_reading(const std::string& tab, int seconds, const std::string& then = "") {
    ASSERT_EQ(create(tab, "bash").json, "true");
    ASSERT_TRUE(events_.wait_output(tab, kInputStart)) << events_.output(tab);
    write(tab, "stty raw -echo; echo not-''reading; sleep " + std::to_string(seconds) + then + "\r");
    ASSERT_TRUE(events_.wait_output(tab, "not-reading")) << events_.output(tab);
  }
  bool written_within(const std::string& tab, const std::string& data, std::chrono::milliseconds limit) {
    const auto answer = call_within("terminal_write", Json{{"tabId", tab}, {"data", data}}, limit);
    return answer && answer->json == "null";
  }
};

TEST_F(NonReadingTest, HoldNeitherTheirEndNorOtherTabs) {
  // One for each runtime thread: a write that waited for its terminal held one.
  const unsigned count = std::max(2u, std::thread::hardware_concurrency());
  const std::string megabyte(std::size_t{1} << 20, 'x');
  std::vector<std::string> tabs;
  for (unsigned i = 0; i < count; ++i) {
    tabs.push_back("raw-" + std::to_string(i));
    ASSERT_NO_FATAL_FAILURE(start_non_reading(tabs.back(), 20));
  }
  for (const auto& tab : tabs) ASSERT_TRUE(written_within(tab, megabyte, 2s)) << tab;

  const Json config{{"id", "free"}, {"name", "tab free"}, {"shellType", "bash"}};
  const auto created = call_within("terminal_create", Json{{"tabId", "free"}, {"config", config}}, 5s);
  ASSERT_TRUE(created && created->json == "true");
  ASSERT_TRUE(events_.wait_output("free", kInputStart, 5s));
  ASSERT_TRUE(written_within("free", "echo fr''ee\r", 2s));
  EXPECT_TRUE(events_.wait_output("free", "free\r\n", 5s)) << events_.output("free");

  for (const auto& tab : tabs) {
    const auto destroyed = call_within("terminal_destroy", Json{{"tabId", tab}}, 3s);
    ASSERT_TRUE(destroyed) << tab;
    EXPECT_EQ(destroyed->json, "true");
    EXPECT_TRUE(events_.wait([&] { return events_.of_tab(tab).back().payload.value("state", "") == "disconnected"; }, 2s))
        << tab;
  }
}

TEST_F(NonReadingTest, QueuedInputReachesALateReaderWholeAndInOrder) {
  std::string sent;
  for (int line = 0; sent.size() < (std::size_t{1} << 20); ++line) {
    char text[16];
    std::snprintf(text, sizeof text, "%07d\n", line);
    sent += text;
  }
  const auto file = tmp_ / "sent";
  ASSERT_TRUE(platform::write_file_atomic(file, sent));
  ASSERT_NO_FATAL_FAILURE(start_non_reading(
      "late", 2, "; head -c " + std::to_string(sent.size()) + " | cmp - " + file.string() + " && echo sa''me"));
  constexpr std::size_t kChunk = 64 * 1024;
  for (std::size_t offset = 0; offset < sent.size(); offset += kChunk)
    ASSERT_TRUE(written_within("late", sent.substr(offset, kChunk), 1s)) << "at " << offset;
  const std::string out = events_.output("late");
  EXPECT_TRUE(events_.wait_output("late", "same", 20s)) << out.substr(out.size() - std::min<std::size_t>(out.size(), 500));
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

// Keeps a terminal's text and whether it has ended.
struct TextRecorder : PtyListener {
  std::mutex mutex;
  std::condition_variable changed;
  std::string text;
  bool exited = false;
  void on_state(const std::string&, std::string_view) override {}
  void on_output(const std::string&, const std::string& more) override {
    std::lock_guard lock(mutex);
    text += more;
    changed.notify_all();
  }
  void on_exit(const std::string&, int) override {
    std::lock_guard lock(mutex);
    exited = true;
    changed.notify_all();
  }
  bool wait_for(std::chrono::seconds limit, const std::function<bool()>& done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, done);
  }
};

TEST(PtySessionTableTest, AFloodReadInManyPiecesArrivesWholeAndInOrder) {
  TextRecorder listener;
  PtySessionTable table(listener);
  ASSERT_TRUE(table.spawn("f", {"/usr/bin/seq", {"1", "200000"}, {}}, std::nullopt, {80, 24}));
  ASSERT_TRUE(listener.wait_for(60s, [&] { return listener.exited; }));
  std::string expected;
  for (int i = 1; i <= 200000; ++i) expected += std::to_string(i) + "\r\n";
  std::lock_guard lock(listener.mutex);
  ASSERT_EQ(listener.text.size(), expected.size());
  EXPECT_TRUE(listener.text == expected) << "the bytes arrived out of order";
}

TEST(PtySessionTableTest, AnEchoGoesAtOnceWhileItsProgramWritesNothingMore) {
  TextRecorder listener;
  PtySessionTable table(listener);
  ASSERT_TRUE(table.spawn("e", {"/bin/sh", {"-c", "read -r line; printf '<%s>' \"$line\"; sleep 20"}, {}}, std::nullopt,
                          {80, 24}));
  table.write("e", "x\n");
  EXPECT_TRUE(listener.wait_for(5s, [&] { return listener.text.find("<x>") != std::string::npos; }))
      << "held back behind a read that waits for more: " << listener.text;
}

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

TEST(PtySessionTableTest, TellsWhetherTheTerminalEchoIsOff) {
  Recorder listener;
  PtySessionTable table(listener);
  EXPECT_EQ(table.reads_hidden_lines("p"), std::nullopt);
  ASSERT_TRUE(table.spawn("p", {"/bin/bash", {"--norc", "--noprofile", "-c", "read -r; stty -echo; read -r; stty echo; read -r"}, {}},
                          std::nullopt, {80, 24}));
  auto becomes = [&](bool off) {
    for (int tries = 0; tries < 500; ++tries) {
      if (table.reads_hidden_lines("p") == off) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  };
  EXPECT_EQ(table.reads_hidden_lines("p"), false);
  table.write("p", "one\n");
  EXPECT_TRUE(becomes(true)) << "after stty -echo";
  table.write("p", "two\n");
  EXPECT_TRUE(becomes(false)) << "after stty echo";
}

}  // namespace
}  // namespace corvix
