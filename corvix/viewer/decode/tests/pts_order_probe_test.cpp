#include "decode/pts_order_probe.h"

#include <gtest/gtest.h>

#include "log_capture.h"

namespace corvix::viewer {
namespace {

TEST(PtsOrderProbe, OneStepBackIsLoggedAndTheSummaryCallsForReordering) {
  testing::LogCapture log;
  PtsOrderProbe probe;
  for (std::int64_t pts : {0, 2, 1, 3}) probe.probe("解码", pts);
  for (std::int64_t pts = 4; pts < 30; ++pts) probe.probe("解码", pts);
  auto back = log.starting("[pts-解码] 回退");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].message, "[pts-解码] 回退 #1：本帧 pts=1 ← 上一帧 2（倒退 0ms）");
  EXPECT_EQ(back[0].target, "corvix_lib::desk_view::decode");
  EXPECT_EQ(back[0].level, zembrik::log::Level::info);
  auto summary = log.starting("[pts-解码] 30帧");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0].message,
            "[pts-解码] 30帧 ｜ 前进28 回退1 同值0 ｜ 回退占3% ｜ 最大回退0ms ｜ "
            "按【解码】顺序吐 ⇒ 有 B 帧就会前后颠倒 ⇒ 必须按 pts 重排后再上屏");
}

TEST(PtsOrderProbe, SummariesComeAtThirtyAndEveryTwoHundred) {
  testing::LogCapture log;
  PtsOrderProbe probe;
  for (std::int64_t pts = 0; pts < 600; ++pts) probe.probe("渲染", pts * 333'666);
  std::vector<std::string> summaries;
  for (auto& line : log.lines()) summaries.push_back(line.message.substr(0, line.message.find(" ｜")));
  EXPECT_EQ(summaries, (std::vector<std::string>{"[pts-渲染] 30帧", "[pts-渲染] 200帧", "[pts-渲染] 400帧", "[pts-渲染] 600帧"}));
  EXPECT_NE(log.lines().back().message.find("按【显示】顺序吐（pts 单调 ⇒ 不需要重排）"), std::string::npos);
}

TEST(PtsOrderProbe, LabelsKeepTheirOwnSlotsExceptTheSharedThird) {
  testing::LogCapture log;
  PtsOrderProbe probe;
  // "上屏" and any other label count in one slot: going back and forth
  // between them is seen as steps back; "解码" and "渲染" are not disturbed.
  struct Step {
    const char* label;
    std::int64_t pts;
  };
  for (const Step& step : {Step{"解码", 100}, Step{"渲染", 50}, Step{"上屏", 100}, Step{"别的", 40}, Step{"解码", 200},
                           Step{"渲染", 60}, Step{"上屏", 30}}) {
    probe.probe(step.label, step.pts);
  }
  std::vector<std::string> back;
  for (auto& line : log.lines()) back.push_back(line.message);
  EXPECT_EQ(back, (std::vector<std::string>{"[pts-别的] 回退 #1：本帧 pts=40 ← 上一帧 100（倒退 0ms）",
                                            "[pts-上屏] 回退 #2：本帧 pts=30 ← 上一帧 40（倒退 0ms）"}));
}

TEST(PtsOrderProbe, LogsTheFirstEightStepsBackOnlyAndTheLargestInMilliseconds) {
  testing::LogCapture log;
  PtsOrderProbe probe;
  std::int64_t pts = 10'000'000;
  for (int i = 0; i < 12; ++i) {
    probe.probe("解码", pts);
    probe.probe("解码", pts - 250'000 - i * 10'000);  // 25 ms back, growing by 1 ms
    pts += 1'000'000;
  }
  for (int i = 24; i < 30; ++i) probe.probe("解码", pts + i);
  EXPECT_EQ(log.starting("[pts-解码] 回退").size(), 8u);
  auto summary = log.starting("[pts-解码] 30帧");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_NE(summary[0].message.find("回退12 同值0 ｜ 回退占40% ｜ 最大回退36ms"), std::string::npos) << summary[0].message;
}

}  // namespace
}  // namespace corvix::viewer
