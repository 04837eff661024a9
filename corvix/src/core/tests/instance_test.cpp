// One instance at a time: the decisions on heartbeats, answers and later
// registrations, the check and the watcher against their files, and real
// processes (instance_probe) that wake, take over and end each other.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "core/instance.h"
#include "core/data_dir.h"
#include "child_process.h"
#include "store_fixture.h"
#include "tests/support/build_path.h"

extern char** environ;

namespace corvix {
namespace {

using namespace std::chrono_literals;
using instance::CheckOutcome;
using testing::LogCapture;
using testing::read_text;
using testing::TempDataHome;

constexpr std::uint32_t kOwnPid = 4'000'001;  // never a live process here

void write_text(const std::filesystem::path& path, std::string_view text) {
  ASSERT_TRUE(platform::write_file_atomic(path, text));
}

bool present(const std::filesystem::path& path) { return std::filesystem::exists(path); }

using testing::eventually;

// The id of a process that has ended and been reaped.
std::uint32_t ended_pid() {
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>("true"), nullptr};
  EXPECT_EQ(::posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return static_cast<std::uint32_t>(pid);
}

TEST(InstanceDecisions, HeartbeatText) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"1734300000000", 1734300000000}, {" +42\n", 42}, {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", {}},     {"-1", {}},     {"", {}},
      {"+", {}},                        {"12ab", {}},   {"1 2", {}},
      {"++1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(instance::parse_heartbeat(c.text), c.value) << '"' << c.text << '"';
}

TEST(InstanceDecisions, HeartbeatFreshness) {
  struct Case {
    std::uint64_t heartbeat, now;
    bool fresh;
  };
  const Case cases[] = {
      {100'000, 115'000, true},   // exactly 15 s old
      {100'000, 115'001, false},  // one millisecond more
      {200'000, 100'000, true},   // written by a clock that is ahead
      {0, 0, true},
      {0, 15'001, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(instance::heartbeat_fresh(c.heartbeat, c.now), c.fresh) << c.heartbeat << " at " << c.now;
}

TEST(InstanceDecisions, AnswerMustComeFromTheInstanceAfterTheRequest) {
  struct Case {
    WakeAck ack;
    bool accepted;
  };
  const Case cases[] = {
      {{7, 1000}, true},   // at the request's own millisecond
      {{7, 1001}, true},
      {{7, 999}, false},   // a stale answer to an earlier request
      {{8, 1000}, false},  // someone else's answer
  };
  for (const auto& c : cases)
    EXPECT_EQ(instance::ack_answers(c.ack, 7, 1000), c.accepted) << c.ack.pid << "@" << c.ack.at_ms;
}

TEST(InstanceDecisions, LaterRegistrationEndsTheOwnInstance) {
  constexpr std::uint32_t own = 500;
  constexpr std::uint64_t started = 1'000'000;
  struct Case {
    InstanceRecord record;
    bool ends;
  };
  const Case cases[] = {
      {{600, started}, true},                  // same millisecond, greater pid
      {{400, started}, false},                 // same millisecond, smaller pid
      {{400, started + 1}, true},
      {{400, started + 600'000}, true},
      {{400, started + 600'001}, true},        // no time limit on a later start
      {{400, started + 86'400'000}, true},
      {{600, started - 1}, false},             // registered before the own one
      {{own, started + 1}, false},             // the own id: a restarted process
      {{own, started}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(instance::ends_own_instance(c.record, own, started), c.ends)
        << c.record.pid << "@" << c.record.started_at_ms;
}

TEST(InstanceDecisions, ProcessAlive) {
  EXPECT_TRUE(instance::process_alive(static_cast<std::uint32_t>(::getpid())));
  EXPECT_TRUE(instance::process_alive(1));  // exists; a refusal would still count
  EXPECT_FALSE(instance::process_alive(ended_pid()));
  EXPECT_FALSE(instance::process_alive(0));
  EXPECT_FALSE(instance::process_alive(UINT32_MAX));
}

class InstanceFiles : public ::testing::Test {
 protected:
  std::filesystem::path file(std::string_view name) const { return dir / name; }

  TempDataHome home;
  std::filesystem::path dir = store::data_dir();
};

TEST_F(InstanceFiles, WakeRequestIsRemovedOnlyWhenItParses) {
  write_text(file("instance.wake.json"), R"({"from_pid":12,"at_ms":34,"extra":true})");
  EXPECT_EQ(instance::take_wake_request(dir), (WakeRequest{12, 34}));
  EXPECT_FALSE(present(file("instance.wake.json")));
  EXPECT_EQ(instance::take_wake_request(dir), std::nullopt);

  write_text(file("instance.wake.json"), R"({"from_pid":12})");
  EXPECT_EQ(instance::take_wake_request(dir), std::nullopt);
  EXPECT_TRUE(present(file("instance.wake.json")));
}

TEST_F(InstanceFiles, RecordNeedsBothKeys) {
  EXPECT_EQ(instance::read_instance_record(dir), std::nullopt);
  write_text(file("instance.json"), R"({"pid":3})");
  EXPECT_EQ(instance::read_instance_record(dir), std::nullopt);
  write_text(file("instance.json"), R"({"started_at_ms":9,"pid":3})");
  EXPECT_EQ(instance::read_instance_record(dir), (InstanceRecord{3, 9}));
}

// The check in this process, as kOwnPid, with a clock that stands at kNow.
class InstanceCheck : public InstanceFiles {
 protected:
  static constexpr std::uint64_t kNow = 1'700'000'000'000;

  instance::Config config() const {
    instance::Config c;
    c.dir = dir;
    c.pid = kOwnPid;
    c.now = [] { return kNow; };
    c.answer_wait = 300ms;
    c.answer_poll = 20ms;
    return c;
  }
  void running_instance(std::uint32_t pid, std::string_view heartbeat) {
    write_text(file("instance.json"), record::to_text(InstanceRecord{pid, kNow - 60'000}, record::Style::compact));
    write_text(file("instance.heartbeat"), heartbeat);
  }
  CheckOutcome check(std::vector<std::string_view> args = {}) { return instance::check_instance(args, config()); }

  const std::uint32_t live_pid = static_cast<std::uint32_t>(::getpid());
  LogCapture log;
};

TEST_F(InstanceCheck, StartsWithoutWaiting) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> pid;  // none: no instance.json
    std::string heartbeat;
    CheckOutcome outcome;
  };
  const std::string fresh = std::to_string(kNow - 15'000);
  const Case cases[] = {
      {"no record", {}, fresh, CheckOutcome::no_record},
      {"own pid", kOwnPid, fresh, CheckOutcome::own_record},
      {"heartbeat 15001 ms old", live_pid, std::to_string(kNow - 15'001), CheckOutcome::stale},
      {"heartbeat unreadable", live_pid, "soon", CheckOutcome::stale},
      {"process gone", ended_pid(), fresh, CheckOutcome::gone},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file("instance.json"));
    if (c.pid) running_instance(*c.pid, c.heartbeat);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(check(), c.outcome) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - began, 200ms) << c.name;
    EXPECT_FALSE(present(file("instance.wake.json"))) << c.name;
  }
}

TEST_F(InstanceCheck, ElevatedRestartSkipsEvenALiveInstance) {
  running_instance(live_pid, std::to_string(kNow));
  EXPECT_EQ(check({"--serve", "--elevated-restart"}), CheckOutcome::elevated_restart);
  EXPECT_TRUE(log.has_line_starting("[instance] 本次是提权重启，不尝试唤醒旧实例"));
  EXPECT_FALSE(present(file("instance.wake.json")));
}

TEST_F(InstanceCheck, NoAnswerRemovesTheRequestAndTakesOver) {
  running_instance(live_pid, std::to_string(kNow + 60'000));  // a clock ahead still counts as alive
  // A stale answer of the same instance lying around is not taken for one.
  write_text(file("instance.wake.ack.json"), record::to_text(WakeAck{live_pid, kNow - 1}, record::Style::compact));
  EXPECT_EQ(check(), CheckOutcome::no_answer);
  EXPECT_FALSE(present(file("instance.wake.json")));
  EXPECT_FALSE(present(file("instance.wake.ack.json")));
  const auto pid = std::to_string(live_pid);
  EXPECT_TRUE(log.has_line_starting("[instance] 检测到已有实例 pid=" + pid + " 仍在运行（心跳新鲜），请求它亮出窗口"));
  EXPECT_TRUE(log.has_line_starting("[instance] pid=" + pid + " 在 300ms 内没有应答唤醒请求，按原规则启动（接管）"));
}

TEST_F(InstanceCheck, AnswerEndsTheCheck) {
  running_instance(live_pid, std::to_string(kNow));
  std::atomic<bool> done{false};
  std::thread answerer([&] {
    eventually([&] { return done || present(file("instance.wake.json")); });
    const auto request = instance::take_wake_request(dir);
    if (request) instance::write_wake_ack(dir, {live_pid, request->at_ms});
  });
  const auto outcome = check();
  done = true;
  answerer.join();
  EXPECT_EQ(outcome, CheckOutcome::answered);
  EXPECT_TRUE(log.has_line_starting("[instance] pid=" + std::to_string(live_pid) + " 已应答并亮出窗口，本进程退出（不接管会话）"));
}

TEST_F(InstanceCheck, UnwritableRequestStartsNormally) {
  running_instance(live_pid, std::to_string(kNow));
  std::filesystem::create_directory(file("instance.wake.json"));  // a rename cannot replace it
  EXPECT_EQ(check(), CheckOutcome::request_failed);
}

// The watcher in this process on quick ticks; every test stops it before the App ends.
class InstanceWatcher : public InstanceFiles {
 protected:
  instance::Config config() {
    instance::Config c;
    c.dir = dir;
    c.pid = kOwnPid;
    c.now = [this] { return clock.load(); };
    c.tick = 10ms;
    return c;
  }
  std::shared_ptr<instance::WakeWatcher> start() {
    instance::WatcherActions actions;
    actions.show_window = [this] { ++shown; };
    actions.exit_app = [this] { ++exits; };
    return instance::register_instance(app, std::move(actions), config());
  }

  std::atomic<std::uint64_t> clock{5'000};
  std::atomic<int> shown{0};
  std::atomic<int> exits{0};
  LogCapture log;
  App app;
};

TEST_F(InstanceWatcher, RegistersWithAHeartbeat) {
  const auto watcher = start();
  ASSERT_TRUE(watcher);
  EXPECT_EQ(read_text(file("instance.json")), R"({"pid":4000001,"started_at_ms":5000})");
  EXPECT_EQ(read_text(file("instance.heartbeat")), "5000");
  EXPECT_TRUE(log.has_line_starting("[instance] 本实例 pid=4000001 已登记"));
  clock = 7'000;
  EXPECT_TRUE(eventually([&] { return read_text(file("instance.heartbeat")) == "7000"; }));
  watcher->stop();
}

TEST_F(InstanceWatcher, AnswersAWakeRequest) {
  const auto watcher = start();
  ASSERT_TRUE(watcher);
  clock = 6'000;
  write_text(file("instance.wake.json"), record::to_text(WakeRequest{77, 5'900}, record::Style::compact));
  EXPECT_TRUE(eventually([&] { return present(file("instance.wake.ack.json")); }));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(read_text(file("instance.wake.ack.json")), record::to_text(WakeAck{kOwnPid, 6'000}, record::Style::compact));
  EXPECT_FALSE(present(file("instance.wake.json")));
  EXPECT_TRUE(log.has_line_starting("[instance] 收到唤醒请求（来自 pid=77），亮出主窗口"));
  watcher->stop();
}

TEST_F(InstanceWatcher, LeavesAnUnparsableRequest) {
  const auto watcher = start();
  ASSERT_TRUE(watcher);
  write_text(file("instance.wake.json"), "{");
  std::this_thread::sleep_for(100ms);  // ten ticks
  EXPECT_TRUE(present(file("instance.wake.json")));
  EXPECT_FALSE(present(file("instance.wake.ack.json")));
  EXPECT_EQ(shown, 0);
  watcher->stop();
}

TEST_F(InstanceWatcher, LaterRegistrationEndsItOnce) {
  const auto watcher = start();
  ASSERT_TRUE(watcher);
  write_text(file("instance.json"), record::to_text(InstanceRecord{12, 5'000 + 600'001}, record::Style::compact));
  EXPECT_TRUE(eventually([&] { return exits > 0; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(log.has_line_starting("[instance] 检测到更晚启动的实例 pid=12（本进程 pid=4000001），本进程退出。"));
  watcher->stop();  // already ended: returns at once
}

TEST_F(InstanceWatcher, OwnOrEarlierRecordKeepsItRunning) {
  const auto watcher = start();
  ASSERT_TRUE(watcher);
  write_text(file("instance.json"), record::to_text(InstanceRecord{12, 4'999}, record::Style::compact));
  std::this_thread::sleep_for(150ms);  // several heartbeat checks
  write_text(file("instance.json"), record::to_text(InstanceRecord{kOwnPid, 9'000}, record::Style::compact));
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(exits, 0);
  const auto began = std::chrono::steady_clock::now();
  watcher->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 100ms);
  // Stopped means stopped: no heartbeat follows.
  clock = 99'000;
  std::this_thread::sleep_for(60ms);
  EXPECT_NE(read_text(file("instance.heartbeat")), "99000");
}

TEST_F(InstanceWatcher, UnwritableRecordRunsWithoutWatcher) {
  std::filesystem::create_directory(file("instance.json"));
  EXPECT_EQ(start(), nullptr);
  EXPECT_TRUE(log.has_line_starting("[instance] 单实例登记写入失败（不影响使用）: "));
  EXPECT_FALSE(present(file("instance.heartbeat")));
}

// One instance_probe process.
class Probe : public testing::ChildProcess {
 public:
  explicit Probe(std::vector<std::string> args)
      : ChildProcess(zembrik::testing::build_path(CORVIX_INSTANCE_PROBE), std::move(args)) {}
};

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "; ";
  return out;
}

class InstanceProcesses : public InstanceFiles {};

TEST_F(InstanceProcesses, SecondStartWakesTheFirstAndExits) {
  Probe first({});
  ASSERT_TRUE(first.wait_line("instance")) << joined(first.lines());
  EXPECT_EQ(first.lines().front(), "check:no-record");

  Probe second({});
  ASSERT_TRUE(second.wait_line("woke-other")) << joined(second.lines());
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(second.lines(), (std::vector<std::string>{"check:answered", "woke-other"}));
  ASSERT_TRUE(first.wait_line("shown")) << joined(first.lines());

  EXPECT_EQ(first.wait_exit(600ms), std::nullopt);  // it stays the instance
  EXPECT_EQ(instance::read_instance_record(dir)->pid, first.pid());
  EXPECT_FALSE(present(file("instance.wake.json")));
}

TEST_F(InstanceProcesses, StartTakesOverAnInstanceThatDoesNotAnswer) {
  // The record names this test process: alive, but it never answers.
  const auto live = static_cast<std::uint32_t>(::getpid());
  struct Case {
    const char* name;
    std::uint64_t heartbeat_age_ms;
    const char* outcome;
  };
  const Case cases[] = {
      {"stale heartbeat", 15'001 + 5'000, "check:stale"},
      {"fresh heartbeat, no answer", 0, "check:no-answer"},
  };
  for (const auto& c : cases) {
    const auto now = instance::unix_now_ms();
    write_text(file("instance.json"), record::to_text(InstanceRecord{live, now - 60'000}, record::Style::compact));
    write_text(file("instance.heartbeat"), std::to_string(now - c.heartbeat_age_ms));
    Probe probe({});
    ASSERT_TRUE(probe.wait_line("instance")) << c.name << ": " << joined(probe.lines());
    EXPECT_EQ(probe.lines().front(), c.outcome) << c.name;
    EXPECT_EQ(instance::read_instance_record(dir)->pid, probe.pid()) << c.name;
    EXPECT_FALSE(present(file("instance.wake.json"))) << c.name;
  }
}

TEST_F(InstanceProcesses, EqualStartTimesGreaterPidWins) {
  // Both register at the same millisecond; the relaunch does not wait.
  struct Case {
    const char* first_pid;
    const char* second_pid;
    bool first_exits;
  };
  const Case cases[] = {{"500", "600", true}, {"600", "500", false}};
  for (const auto& c : cases) {
    Probe first({"--pid", c.first_pid, "--frozen-clock", "1000000"});
    ASSERT_TRUE(first.wait_line("instance")) << joined(first.lines());
    Probe second({"--pid", c.second_pid, "--frozen-clock", "1000000", "--elevated-restart"});
    ASSERT_TRUE(second.wait_line("instance")) << joined(second.lines());
    EXPECT_EQ(second.lines().front(), "check:elevated-restart");
    if (c.first_exits) {
      EXPECT_TRUE(first.wait_line("exit-newer", 4s)) << joined(first.lines());
      EXPECT_EQ(first.wait_exit(), 0);
    } else {
      EXPECT_EQ(first.wait_exit(3s), std::nullopt) << joined(first.lines());  // past the heartbeat checks
    }
    EXPECT_EQ(second.wait_exit(100ms), std::nullopt);
  }
}

TEST_F(InstanceProcesses, AnyLaterRegistrationEndsTheOlderInstance) {
  for (const std::uint64_t later_by : {std::uint64_t{600'001}, std::uint64_t{30} * 86'400'000}) {
    Probe older({});
    ASSERT_TRUE(older.wait_line("instance")) << joined(older.lines());
    const auto own = instance::read_instance_record(dir);
    ASSERT_TRUE(own);
    write_text(file("instance.json"), record::to_text(InstanceRecord{own->pid + 1, own->started_at_ms + later_by}, record::Style::compact));
    EXPECT_TRUE(older.wait_line("exit-newer", 4s)) << later_by << ": " << joined(older.lines());
    EXPECT_EQ(older.wait_exit(), 0) << later_by;
  }
}

}  // namespace
}  // namespace corvix
