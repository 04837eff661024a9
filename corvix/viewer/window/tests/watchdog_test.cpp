#include "window/watchdog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"

namespace corvix::viewer {
namespace {

struct Line {
  zembrik::log::Level level;
  std::string text;
};

class WatchdogTest : public ::testing::Test {
 protected:
  WatchdogTest() {
    zembrik::log::set_sink([this](zembrik::log::Level level, std::string_view target, std::string_view text) {
      if (target == "corvix_lib::desk_view::win") lines.push_back({level, std::string(text)});
    });
  }
  ~WatchdogTest() override { zembrik::log::set_sink({}); }

  // Passes on the watchdog's 250 ms grid over [from, to].
  void watch(std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t t = from; t <= to; t += 250) observer.pass(t);
  }

  StepMarker marker;
  WatchdogObserver observer{marker};
  std::vector<Line> lines;
};

TEST_F(WatchdogTest, StalledStepIsReportedEveryThreeSecondsThenRecovers) {
  marker.set_window_step_at(6, 1000);
  watch(1000, 8250);
  marker.set_window_step_at(0, 8500);
  watch(8500, 9000);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].level, zembrik::log::Level::error);
  EXPECT_TRUE(lines[0].text.starts_with("[看门狗] 窗口线程卡在第 6 步「呈现整帧（NV12 上屏 + 画箭头）」，已 2.0s 没走完这一拍"));
  EXPECT_NE(lines[0].text.find("卡住时长 0.0s ｜ 这一步上一拍耗时 0ms ｜ 现场：（还没写过现场） ｜ 设备：还没建 ｜ "
                               "解码线程：还没起（解码线程尚未创建）"),
            std::string::npos);
  EXPECT_NE(lines[1].text.find("已 5.0s 没走完这一拍"), std::string::npos);
  EXPECT_NE(lines[1].text.find("卡住时长 3.0s"), std::string::npos);
  EXPECT_EQ(lines[2].level, zembrik::log::Level::info);
  EXPECT_EQ(lines[2].text, "[看门狗] 窗口线程已恢复 —— 上一拍卡了 5.5s");
}

TEST_F(WatchdogTest, QuietPumpIsWarnedOnceUntilATickRuns) {
  marker.set_window_step_at(0, 1000);
  watch(1000, 9000);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, zembrik::log::Level::warn);
  EXPECT_EQ(lines[0].text,
            "[看门狗] 消息泵已经 3.0s 没被叫醒 —— 唤醒来源是解码线程的 kick、鼠标移动、以及 16ms 的兜底定时器，"
            "三个都不来就是画面停住");
  marker.set_window_step_at(1, 9100);
  marker.set_window_step_at(0, 9110);
  watch(9250, 12000);
  EXPECT_EQ(lines.size(), 1u);
  watch(12250, 13000);  // a new quiet spell of 3 s
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].text.starts_with("[看门狗] 消息泵已经 3.1s 没被叫醒"));
}

TEST_F(WatchdogTest, DecoderWaitingShowsAsMovingThenStanding) {
  marker.publish_decode_step_at(30, 500);
  marker.set_render_status("帧 64×32");
  marker.set_device("SDL software 渲染器");
  marker.set_window_step_at(5, 1000);
  watch(1000, 6000);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].text.find("现场：帧 64×32 ｜ 设备：正常（SDL software 渲染器；卡的是 CPU 侧的等待） ｜ "
                               "解码线程：还在动（第 30 步「等解码命令（正常）」）"),
            std::string::npos);
  EXPECT_TRUE(lines[1].text.ends_with("解码线程：卡在第 30 步「等解码命令（正常）」已 5.5s（它手上没活，安静等着，是正常的）"));
}

TEST_F(WatchdogTest, StepDurationsAndNames) {
  marker.set_window_step_at(3, 100);
  marker.set_window_step_at(0, 142);
  EXPECT_EQ(marker.step_duration(3), 42u);
  EXPECT_EQ(marker.step_duration(25), 0u);
  EXPECT_EQ(window_step_name(0), "拍与拍之间（在 GetMessageW 里等消息，这是正常的）");
  EXPECT_EQ(window_step_name(20), "未知步骤");
  EXPECT_EQ(decode_step_name(36), "已退出");
  EXPECT_EQ(decode_step_name(37), "未知步骤");
}

TEST_F(WatchdogTest, SceneHeldByTheWindowThreadIsNamedAsSuch) {
  StepMarker& shared = step_marker();
  EXPECT_EQ(&shared, &step_marker());
  marker.set_render_status("x");
  EXPECT_EQ(marker.try_render_status(), "x");
}

}  // namespace
}  // namespace corvix::viewer
