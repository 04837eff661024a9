// A program held by its process descriptor: its input, its exit status read
// once, signals after the end, and a bounded stop of one that ignores SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/owned_process.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<OwnedProcess> run(const std::string& script, int input = -1) {
  auto started = OwnedProcess::start({"/bin/sh", {"-c", script}, input, {}});
  EXPECT_TRUE(started) << (started ? "" : started.error());
  return started ? std::move(started).value() : nullptr;
}

TEST(OwnedProcess, ExitStatusIsReadOnceAndKeptAndSignalsAfterTheEndAreRefused) {
  auto child = run("exit 7");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->wait(10s), 7);
  EXPECT_FALSE(child->running());
  EXPECT_EQ(child->wait(0ms), 7);
  EXPECT_FALSE(child->signal(SIGTERM));
}

TEST(OwnedProcess, InputDescriptorBecomesStandardInput) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(::write(ends[1], "abc", 3), 3);
  ::close(ends[1]);
  auto child = run("read line; [ \"$line\" = abc ]", ends[0]);
  ::close(ends[0]);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->wait(10s), 0);
}

TEST(OwnedProcess, StopEndsAProgramThatIgnoresSigterm) {
  const zembrik::testing::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string marker = (folder / "trapped").string();
  auto child = run("trap '' TERM; : > " + marker + "; while :; do sleep 1; done");
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->running());
  zembrik::testing::eventually([&] { return ::access(marker.c_str(), F_OK) == 0; }, 15s);
  ASSERT_EQ(::access(marker.c_str(), F_OK), 0);
  const auto status = child->stop(2s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 128 + SIGKILL);
}

TEST(OwnedProcess, StopOfAProgramThatHonoursSigtermNeedsNoKill) {
  auto child = run("exec sleep 30");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->stop(10s), 128 + SIGTERM);
}

// The pid of an ended child is handed to a new process (through the kernel's
// last-pid setting, which needs root): the ended child's handle reaches
// nothing, and the new process lives on.
TEST(OwnedProcess, AnEndedChildsHandleNeverReachesTheProcessThatTookItsPid) {
  auto ended = run("exit 0");
  ASSERT_TRUE(ended);
  ASSERT_EQ(ended->wait(10s), 0);
  const int pid = ended->pid();
  std::unique_ptr<OwnedProcess> successor;
  for (int attempt = 0; attempt < 50 && !successor; ++attempt) {
    {
      std::ofstream last("/proc/sys/kernel/ns_last_pid");
      last << pid - 1;
      last.flush();
      if (!last) GTEST_SKIP() << "the last pid cannot be set here";
    }
    auto started = OwnedProcess::start({"/bin/sleep", {"30"}, -1, {}});
    ASSERT_TRUE(started);
    if (started.value()->pid() == pid) successor = std::move(started).value();
  }
  if (!successor) GTEST_SKIP() << "another process took the pid first every time";
  EXPECT_FALSE(ended->signal(SIGKILL));
  EXPECT_FALSE(ended->running());
  EXPECT_TRUE(successor->running());
  EXPECT_FALSE(successor->wait(100ms));
}

TEST(OwnedProcess, MissingProgramFailsWithTheSystemText) {
  const auto started = OwnedProcess::start({"/nonexistent/program", {}, -1, {}});
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("No such file"), std::string::npos) << started.error();
}

}  // namespace
}  // namespace platform
