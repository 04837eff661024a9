// Real desktop programs sharing one data directory: a second start wakes the
// first and ends; a later registration ends the older one; a stale record is
// taken over.
#include <gtest/gtest.h>

#include "child_process.h"
#include "core/instance.h"
#include "platform/files.h"
#include "core/data_dir.h"
#include "scoped_env.h"
#include "store_fixture.h"
#include "tests/support/build_path.h"

namespace corvix {
namespace {

using namespace std::chrono_literals;

class DesktopInstance : public ::testing::Test {
 protected:
  std::unique_ptr<testing::ChildProcess> start() {
    return std::make_unique<testing::ChildProcess>(zembrik::testing::build_path(CORVIX_BINARY),
                                                   std::vector<std::string>{},
                                                   testing::ChildProcess::Output::with_stderr);
  }
  static bool registered(testing::ChildProcess& program) {
    return program.wait_containing("[instance] 本实例 pid=" + std::to_string(program.pid()) + " 已登记", 30s);
  }
  void write(std::string_view name, std::string_view text) {
    ASSERT_TRUE(platform::write_file_atomic(store::data_dir() / name, text));
  }

  testing::TempDataHome home_;
  // In sanitizer builds LeakSanitizer's tracer faults at the exit of a program
  // that has run WebKit's threads; leaks are checked by the in-process window
  // tests, so the programs started here skip that check.
  testing::ScopedEnv no_leak_check_{"ASAN_OPTIONS", "detect_leaks=0"};
};

TEST_F(DesktopInstance, SecondStartWakesTheFirstAndEnds) {
  auto first = start();
  ASSERT_TRUE(registered(*first));
  auto second = start();
  EXPECT_EQ(second->wait_exit(10s), 0);
  EXPECT_TRUE(second->wait_containing("已应答并亮出窗口，本进程退出", 1s));
  EXPECT_TRUE(first->wait_containing("[instance] 收到唤醒请求", 2s));
  EXPECT_EQ(first->wait_exit(500ms), std::nullopt);
  EXPECT_EQ(instance::read_instance_record(store::data_dir())->pid, first->pid());
}

TEST_F(DesktopInstance, ALaterRegistrationEndsTheRunningProgram) {
  auto program = start();
  ASSERT_TRUE(registered(*program));
  const auto own = instance::read_instance_record(store::data_dir());
  ASSERT_TRUE(own);
  write("instance.json", record::to_text(InstanceRecord{own->pid + 1, own->started_at_ms + 1}, record::Style::compact));
  EXPECT_EQ(program->wait_exit(6s), 0);
}

TEST_F(DesktopInstance, AStaleRecordIsTakenOver) {
  const auto now = instance::unix_now_ms();
  write("instance.json", record::to_text(InstanceRecord{static_cast<std::uint32_t>(::getpid()), now - 60'000}, record::Style::compact));
  write("instance.heartbeat", std::to_string(now - 20'000));
  auto program = start();
  ASSERT_TRUE(registered(*program));
  EXPECT_EQ(instance::read_instance_record(store::data_dir())->pid, program->pid());
}

}  // namespace
}  // namespace corvix
