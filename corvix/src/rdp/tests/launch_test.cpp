// rdp_start against a fake client script under Xvfb: the script records its
// argument vector and standard input, then behaves as its mode file says.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <future>

#include "platform/x11_connection.h"
#include "rdp/rdp_sessions.h"
#include "store_fixture.h"
#include "tests/support/eventually.h"

namespace corvix::rdp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;

class RdpLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("rdp-launch-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    const fs::path script = dir_ / "client.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                             "dir=" << dir_.string() << "\n"
                             "printf '%s\\n' \"$@\" > \"$dir/argv\"\n"
                             "cat > \"$dir/stdin\"\n"
                             "case $(cat \"$dir/mode\") in\n"
                             "  sleep) exec sleep 30 ;;\n"
                             "  logon) echo '[ERROR][com.freerdp.core] - [nla]: ERRCONNECT_LOGON_FAILURE' >&2; exit 1 ;;\n"
                             "  *) exit 3 ;;\n"
                             "esac\n";
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("ZEMBRIK_FREERDP_PATH", script.c_str(), 1);
    ::setenv("http_proxy", "http://proxy.invalid", 1);

    // The stand-in main window.
    auto connected = platform::X11Connection::open();
    ASSERT_TRUE(connected) << "no X server at DISPLAY";
    x11_.emplace(std::move(connected).value());
    xcb_ = x11_->get();
    const xcb_screen_t* screen = &x11_->screen();
    host_ = xcb_generate_id(xcb_);
    xcb_create_window(xcb_, XCB_COPY_FROM_PARENT, host_, screen->root, 0, 0, 640, 480, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_flush(xcb_);
    sessions_ = std::make_shared<RdpSessions>(app_);
    app_.manage(sessions_);
    sessions_->set_host_window(host_);
  }
  void TearDown() override {
    if (sessions_) sessions_->stop_all();
    x11_.reset();
    fs::remove_all(dir_);
  }
  void mode(const std::string& m) { std::ofstream(dir_ / "mode") << m; }
  TabConfig config() {
    TabConfig c;
    c.rdpHost = "rdp.example";
    c.rdpUser = "alice";
    c.rdpPassword = "s3cret pw";
    return c;
  }

  fs::path dir_;
  App app_;
  std::shared_ptr<RdpSessions> sessions_;
  std::optional<platform::X11Connection> x11_;
  xcb_connection_t* xcb_ = nullptr;
  xcb_window_t host_ = 0;
};

TEST_F(RdpLaunch, PasswordOnlyOnStdinAndLogonFailureText) {
  mode("logon");
  const Status started = sessions_->launch("t1", config(), {0, 0, 800, 600});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "RDP 连接失败：ERRCONNECT_LOGON_FAILURE（请检查用户名/密码）");
  const std::string argv = read_text(dir_ / "argv");
  EXPECT_EQ(argv.find("s3cret"), std::string::npos);
  EXPECT_NE(argv.find("/from-stdin\n"), std::string::npos);
  EXPECT_NE(argv.find("/v:rdp.example:3389\n"), std::string::npos);
  EXPECT_EQ(read_text(dir_ / "stdin"), "s3cret pw\n");
  EXPECT_FALSE(sessions_->has_session("t1"));
  // The debug log holds the client's error output.
  EXPECT_NE(read_text(dir_ / "com.zembrik.corvix" / "rdp-debug-t1.log").find("LOGON_FAILURE"), std::string::npos);
}

TEST_F(RdpLaunch, ExitCodeTextAndNoHost) {
  mode("exit");
  EXPECT_EQ(sessions_->launch("t2", config(), {0, 0, 800, 600}).error(), "RDP 连接失败（进程退出码 3）");
  TabConfig empty = config();
  empty.rdpHost = "  ";
  EXPECT_EQ(sessions_->launch("t2", empty, {0, 0, 800, 600}).error(), "RDP host is empty");
}

TEST_F(RdpLaunch, FullscreenCoverFailsWithoutTheMainWindowOrItsDisplay) {
  RdpSessions fresh(app_);
  EXPECT_EQ(fresh.fullscreen_cover(true).error(), "main window not found");
  const std::string display = std::getenv("DISPLAY");
  ::setenv("DISPLAY", ":4321", 1);
  fresh.set_host_window(host_);
  const auto covered = fresh.fullscreen_cover(true);
  ::setenv("DISPLAY", display.c_str(), 1);
  ASSERT_FALSE(covered);
  EXPECT_TRUE(covered.error().starts_with("hwnd: ")) << covered.error();
}

TEST_F(RdpLaunch, SecondStartEndsTheFirst) {
  mode("sleep");
  auto first = std::async(std::launch::async, [&] { return sessions_->launch("t3", config(), {0, 0, 800, 600}); });
  zembrik::testing::eventually([&] { return sessions_->has_session("t3"); }, 30s);
  ASSERT_TRUE(sessions_->has_session("t3"));
  std::this_thread::sleep_for(200ms);
  mode("exit");
  const Status second = sessions_->launch("t3", config(), {0, 0, 800, 600});
  EXPECT_EQ(second.error(), "RDP 连接失败（进程退出码 3）");
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  // Killed by the second start: it ended, or its session was replaced.
  EXPECT_TRUE(first.get().error().starts_with("RDP 连接失败")) << "superseded start must fail";
  EXPECT_FALSE(sessions_->has_session("t3"));
}

TEST_F(RdpLaunch, OneClipFileRelayRunsWhileAnySessionDoes) {
  fs::create_directory(dir_ / "run");
  fs::permissions(dir_ / "run", fs::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
  const fs::path log = dir_ / "com.zembrik.corvix" / "clip-bridge.log";
  const auto count = [&](const std::string& line) {
    const std::string text = read_text(log);
    std::size_t n = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };
  mode("sleep");
  auto first = std::async(std::launch::async, [&] { return sessions_->launch("t4", config(), {0, 0, 800, 600}); });
  auto second = std::async(std::launch::async, [&] { return sessions_->launch("t5", config(), {0, 0, 800, 600}); });
  for (int i = 0; i < 1500 && !(sessions_->has_session("t4") && sessions_->has_session("t5")); ++i)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(sessions_->has_session("t4") && sessions_->has_session("t5"));
  zembrik::testing::eventually([&] { return count("[bridge] started") != 0; }, 10s);
  EXPECT_EQ(count("[bridge] started"), 1u) << read_text(log);

  sessions_->stop("t4");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(count("[bridge] stopped"), 0u) << "stopping one of two sessions keeps the relay";
  sessions_->stop("t5");
  EXPECT_EQ(count("[bridge] stopped"), 1u) << "the last session's end stops the relay";
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(first.get());
  EXPECT_FALSE(second.get());
  ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace corvix::rdp
