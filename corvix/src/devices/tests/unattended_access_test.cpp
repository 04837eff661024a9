// Unattended access with a fake platform: the time and switch gates of the
// heartbeat check, one enable run in flight, the refused remote bootstrap,
// the state file under its lock, and the repair after a failed dial.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "core/app.h"
#include "core/data_dir.h"
#include "devices/unattended_access.h"
#include "store_fixture.h"
#include "system/unattended.h"
#include "tests/support/eventually.h"

namespace corvix::devices {
namespace {

using namespace std::chrono_literals;

class Unattended : public ::testing::Test {
 protected:
  RemoteDesktopPort fake() {
    RemoteDesktopPort port;
    port.elevated = [this] { return elevated.load(); };
    port.enable = [this]() -> Result<RemoteAccessResult> {
      ++enables;
      if (gate) gate->get_future().wait_for(10s);
      if (!enable_error.empty()) return Error{enable_error};
      return RemoteAccessResult{true, "", "", true, "rdp:enabled,script:done"};
    };
    port.repair = [this]() -> Result<RemoteAccessResult> {
      ++repairs;
      return RemoteAccessResult{true, "", "", repair_listening, "repair-log"};
    };
    port.listening = [this](std::uint16_t) {
      ++probes;
      return listening.load();
    };
    port.now_ms = [this] { return now.load(); };
    port.probe_pause = 1ms;
    return port;
  }
  void set_state(UnattendedState state) { ASSERT_TRUE(save_unattended_state(state)); }
  // Waits for the run in flight to end.
  void settle(UnattendedAccess& access) {
    zembrik::testing::eventually([&] { return !access.in_flight(); }, 10s);
  }

  testing::TempDataHome data_;
  App app_;
  std::atomic<bool> elevated{true};
  std::atomic<bool> listening{false};
  bool repair_listening = false;
  std::atomic<int> enables{0}, repairs{0}, probes{0};
  std::atomic<std::uint64_t> now{10'000};
  std::string enable_error;
  std::shared_ptr<std::promise<void>> gate;
};

TEST_F(Unattended, TheCheckStartsOnlyWhenEveryGateIsOpen) {
  UnattendedAccess access(fake());
  EXPECT_FALSE(access.maybe_start(app_)) << "no file: access is off";
  const struct {
    bool elevated;
    UnattendedState state;
    bool starts;
  } cases[] = {
      {true, {true, false, "", 0}, true},
      {false, {true, false, "", 0}, false},
      {true, {false, false, "", 0}, false},
      {true, {true, true, "", 0}, false},
      {true, {true, false, "e", 10'001}, false},
      {true, {true, false, "e", 10'000}, true},
  };
  for (const auto& c : cases) {
    elevated = c.elevated;
    set_state(c.state);
    EXPECT_EQ(access.maybe_start(app_), c.starts) << c.state.enabled << c.state.done << c.state.next_attempt_at_ms;
    settle(access);
  }
}

TEST_F(Unattended, AFailureWaitsAnHourToTheMillisecond) {
  UnattendedAccess access(fake());
  enable_error = "rdp_enable_failed";
  set_state({true, false, "", 0});
  ASSERT_TRUE(access.maybe_start(app_));
  settle(access);
  const UnattendedState failed = load_unattended_state();
  EXPECT_EQ(failed, (UnattendedState{true, false, "rdp_enable_failed", 10'000 + 3'600'000}));
  now = 10'000 + 3'599'999;
  EXPECT_FALSE(access.maybe_start(app_));
  now = 10'000 + 3'600'000;
  enable_error.clear();
  EXPECT_TRUE(access.maybe_start(app_));
  settle(access);
  EXPECT_EQ(load_unattended_state(), (UnattendedState{true, true, "", 0}));
}

TEST_F(Unattended, OneEnableRunInFlightSharedByCheckAndBootstrap) {
  gate = std::make_shared<std::promise<void>>();
  UnattendedAccess access(fake());
  set_state({true, false, "", 0});
  ASSERT_TRUE(access.maybe_start(app_));
  zembrik::testing::eventually([&] { return enables != 0; }, 10s);
  ASSERT_EQ(enables, 1) << "the enable run never started";
  EXPECT_FALSE(access.maybe_start(app_)) << "a second heartbeat starts none while one runs";
  auto bootstrap = std::async(std::launch::async, [&] { return access.bootstrap(app_, 20s); });
  EXPECT_EQ(bootstrap.wait_for(50ms), std::future_status::timeout) << "the bootstrap waits for the running one";
  gate->set_value();
  const auto outcome = bootstrap.get();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome.value(), "rdp:enabled,script:done");
  EXPECT_EQ(enables, 1);
  EXPECT_TRUE(load_unattended_state().done);
}

TEST_F(Unattended, ARemoteBootstrapIsRefusedWhileAccessIsOff) {
  UnattendedAccess access(fake());
  set_state({false, false, "", 0});
  const auto refused = access.bootstrap(app_, 5s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "本机已关闭「自动开启免密连接」");
  EXPECT_EQ(enables, 0);
  // Off is not held back by the retry time once on; not elevated is a recorded failure.
  set_state({true, false, "", 99'999'999});
  elevated = false;
  const auto unelevated = access.bootstrap(app_, 5s);
  EXPECT_EQ(unelevated.error(), "elevation_required: 本进程不是管理员权限，无法开启远程桌面");
  EXPECT_EQ(load_unattended_state().last_error, unelevated.error());
}

TEST_F(Unattended, TheStateFileIsPrivateAndChangesUnderOneLock) {
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([] {
      for (int j = 0; j < 25; ++j)
        ASSERT_TRUE(update_unattended_state([](UnattendedState& s) { ++s.next_attempt_at_ms; }));
    });
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(load_unattended_state().next_attempt_at_ms, 200u) << "no load-change-save lost another's change";
  struct stat info{};
  ASSERT_EQ(::stat((store::data_dir() / "unattended.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Unattended, RepairAfterAFailedDial) {
  UnattendedAccess access(fake());
  EXPECT_EQ(access.rdp_auto_reenable(3390).error(), "本机远程桌面在 3390 端口，非默认端口无法自动开启");
  EXPECT_EQ(probes, 0);
  set_state({false, false, "", 0});
  EXPECT_EQ(access.rdp_auto_reenable(3389).error(), "本机已关闭「自动开启免密连接」");
  set_state({true, false, "", 0});
  elevated = false;
  EXPECT_EQ(access.rdp_auto_reenable(3389).error(), "本机不是管理员权限，无法自动开启远程桌面");
  elevated = true;
  listening = true;
  EXPECT_EQ(access.rdp_auto_reenable(3389).error(), "本机 3389 端口在监听但拨不通，需要人工检查");
  listening = false;
  probes = 0;
  repair_listening = true;
  EXPECT_EQ(access.rdp_auto_reenable(3389).value(), "repair-log");
  EXPECT_EQ(probes, 1) << "a listening repair is not probed again";
  repair_listening = false;
  probes = 0;
  EXPECT_EQ(access.rdp_auto_reenable(3389).error(), "已重新开启远程桌面，但 3389 端口仍未监听（repair-log）");
  EXPECT_EQ(probes, 1 + 8);
  EXPECT_FALSE(load_unattended_state().done) << "the repair never writes the state";
}

TEST_F(Unattended, AutoReenableJoinsTheEnableRunInFlight) {
  gate = std::make_shared<std::promise<void>>();
  UnattendedAccess access(fake());
  set_state({true, false, "", 0});
  ASSERT_TRUE(access.maybe_start(app_));
  zembrik::testing::eventually([&] { return enables != 0; }, 10s);
  ASSERT_EQ(enables, 1) << "the enable run never started";
  probes = 0;
  auto reenable = std::async(std::launch::async, [&] { return access.rdp_auto_reenable(3389); });
  // Its first look at the port, while nothing listens yet.
  zembrik::testing::eventually([&] { return probes != 0; }, 10s);
  EXPECT_EQ(reenable.wait_for(50ms), std::future_status::timeout) << "the re-enable waits for the running one";
  listening = true;
  gate->set_value();
  const auto outcome = reenable.get();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome.value(), "rdp:enabled,script:done");
  EXPECT_EQ(enables, 1);
  EXPECT_EQ(repairs, 0) << "no second script while one runs";
}

}  // namespace
}  // namespace corvix::devices
