// The notice on the suite's Xvfb (one 1280x900 screen, no window manager):
// its place through xwininfo, its buttons pressed with xdotool.
#include "notice/notice_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "entry/tests/program_run.h"

namespace quenlo::notice {
namespace {

using namespace std::chrono_literals;

struct Place {
  int x = -1, y = -1, width = -1, height = -1;
  bool operator==(const Place&) const = default;
};

std::string hex_id(std::uint32_t window) { return "0x" + [&] {
  char text[16];
  std::snprintf(text, sizeof text, "%x", window);
  return std::string(text);
}(); }

// The window's place; none (all -1) once it is gone.
Place place_of(std::uint32_t window) {
  const auto run = testing::run_program({"/usr/bin/xwininfo", "-id", hex_id(window)}, 20s);
  Place p;
  if (run.exit_code != 0 || run.out.find("IsViewable") == std::string::npos) return p;
  const auto field = [&](const char* name) {
    std::smatch m;
    return std::regex_search(run.out, m, std::regex(std::string(name) + ":\\s+(-?\\d+)")) ? std::stoi(m[1]) : -1;
  };
  return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
}

// Waits up to 20 s for the window to stand at `want`.
bool reaches(std::uint32_t window, const Place& want) {
  for (const auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    if (place_of(window) == want) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool click(int x, int y) {
  return testing::run_program({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y),
                               "click", "1"},
                              20s)
             .exit_code == 0;
}

class NoticeWindowTest : public ::testing::Test {
 protected:
  NoticeOptions options() {
    NoticeOptions o;
    o.stopped = &stopped_;
    o.stopped_by_user = &stopped_by_user_;
    o.on_stop = [this] { stop_calls_ += 1; };
    o.log = [this](std::string_view line) {
      std::lock_guard guard(log_lock_);
      log_.emplace_back(line);
    };
    return o;
  }
  bool logged(const std::string& line) {
    std::lock_guard guard(log_lock_);
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }

  std::atomic<bool> stopped_{false};
  std::atomic<bool> stopped_by_user_{true};  // cleared by the start
  std::atomic<int> stop_calls_{0};
  std::mutex log_lock_;
  std::vector<std::string> log_;
};

const Place kFull{1280 - 448, 18, 430, 118};
const Place kFolded{1280 - 18 - 236, 18, 236, 40};

TEST_F(NoticeWindowTest, CollapsesExpandsAndStopsSharing) {
  auto notice = NoticeWindow::start(options());
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(stopped_by_user_);
  const std::uint32_t window = notice->window_id();
  ASSERT_TRUE(reaches(window, kFull));
  EXPECT_TRUE(logged("「正在被控」提示已显示（hwnd=" + std::to_string(window) + "）"));
  EXPECT_TRUE(logged("「正在被控」提示自证通过：主线程按类名找到 hwnd=" + hex_id(window) + "（与窗口线程同 desktop）"));
  {
    std::lock_guard guard(log_lock_);
    ASSERT_GE(log_.size(), 2u);
    EXPECT_EQ(log_[0].rfind("「正在被控」定位[调用线程]：display = " + std::string(std::getenv("DISPLAY")) + "（root=0x", 0), 0u)
        << log_[0];
    EXPECT_NE(log_[0].find("；窗口管理器=false；顶层窗口 = "), std::string::npos) << log_[0];
    EXPECT_NE(log_[0].find("；前台 = <无前台窗口>"), std::string::npos) << log_[0];
    EXPECT_EQ(log_[1].rfind("「正在被控」定位[窗口线程]：", 0), 0u) << log_[1];
  }

  ASSERT_TRUE(click(kFull.x + 410, kFull.y + 18));  // the collapse button
  ASSERT_TRUE(reaches(window, kFolded));
  EXPECT_TRUE(logged("被控端点了「收起」→ 提示折成小条（仍写着共享中，仍可停止共享）"));
  EXPECT_FALSE(stopped_);
  ASSERT_TRUE(click(kFolded.x + 5, kFolded.y + 30));  // beside its Stop sharing button
  ASSERT_TRUE(reaches(window, kFull));

  ASSERT_TRUE(click(kFull.x + 412, kFull.y + 100));  // the Stop sharing button's last pixel
  for (const auto end = std::chrono::steady_clock::now() + 20s; stop_calls_ == 0 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(stop_calls_, 1);
  EXPECT_TRUE(stopped_by_user_);
  EXPECT_TRUE(stopped_);
  EXPECT_TRUE(logged("★ 被控端点了「停止共享」→ 置起 STOPPED，采集循环将收尾"));
  // The next tick takes the notice away by itself.
  ASSERT_TRUE(reaches(window, Place{}));
  EXPECT_TRUE(logged("「正在被控」提示：会话已结束 → 提示窗口自行关闭"));
}

TEST_F(NoticeWindowTest, DraggedByItsBodyAndClosedAtTheSessionEnd) {
  auto notice = NoticeWindow::start(options());
  ASSERT_NE(notice, nullptr);
  const std::uint32_t window = notice->window_id();
  ASSERT_TRUE(reaches(window, kFull));
  ASSERT_EQ(testing::run_program({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(kFull.x + 100),
                                  std::to_string(kFull.y + 100), "mousedown", "1", "mousemove", "--sync",
                                  std::to_string(kFull.x + 50), std::to_string(kFull.y + 150), "mouseup", "1"},
                                 20s)
                .exit_code,
            0);
  const Place dragged{kFull.x - 50, kFull.y + 50, 430, 118};
  ASSERT_TRUE(reaches(window, dragged));
  EXPECT_FALSE(stopped_);
  EXPECT_EQ(stop_calls_, 0);
  // The next toggle puts it back at the top right.
  ASSERT_TRUE(click(dragged.x + 410, dragged.y + 18));
  ASSERT_TRUE(reaches(window, kFolded));
  ASSERT_TRUE(click(kFolded.x + 20, kFolded.y + 20));
  ASSERT_TRUE(reaches(window, kFull));

  notice->close();
  ASSERT_TRUE(reaches(window, Place{}));
  EXPECT_FALSE(logged("「正在被控」提示：会话已结束 → 提示窗口自行关闭"));
}

TEST_F(NoticeWindowTest, FoldedItStillOffersStopSharing) {
  auto notice = NoticeWindow::start(options());
  ASSERT_NE(notice, nullptr);
  const std::uint32_t window = notice->window_id();
  ASSERT_TRUE(reaches(window, kFull));
  ASSERT_TRUE(click(kFull.x + 410, kFull.y + 18));
  ASSERT_TRUE(reaches(window, kFolded));
  ASSERT_TRUE(click(kFolded.x + 160, kFolded.y + 20));  // the folded strip's Stop sharing
  for (const auto end = std::chrono::steady_clock::now() + 20s; stop_calls_ == 0 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(stop_calls_, 1);
  EXPECT_TRUE(stopped_by_user_);
  ASSERT_TRUE(reaches(window, Place{}));
}

TEST_F(NoticeWindowTest, SaysSoOnceThePictureGoesUnencrypted) {
  std::atomic<bool> plain{false};
  NoticeOptions o = options();
  o.picture_unencrypted = [&plain] { return plain.load(); };
  auto notice = NoticeWindow::start(std::move(o));
  ASSERT_NE(notice, nullptr);
  ASSERT_TRUE(reaches(notice->window_id(), kFull));
  const std::string line = "「正在被控」提示：画面改走明文 TCP（未加密）→ 提示里已写明";
  EXPECT_FALSE(logged(line));
  plain = true;
  for (const auto end = std::chrono::steady_clock::now() + 20s; !logged(line) && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(logged(line));
  notice->close();
}

TEST_F(NoticeWindowTest, WithoutADisplayTheSessionGoesOnWithoutANotice) {
  NoticeOptions o = options();
  o.display = ":65000";
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(NoticeWindow::start(std::move(o)), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_TRUE(logged("「正在被控」提示：连不上 X 显示（多半是无桌面会话）→ 不显示"));
}

}  // namespace
}  // namespace quenlo::notice
