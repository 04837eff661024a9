#include "session/session_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenlo::session {
namespace {

using namespace std::chrono_literals;

bool has_line(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

TEST(SessionReport, NoPictureAveragesOverTheWholeTimeAndHasNoDirtySample) {
  CaptureReport report{"s1", 0, 4, 9, 1500ms, {}};
  const auto lines = capture_report_lines(report);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "会话 s1 抓屏：有效帧 0 / 空帧 4 / 超时 9，用时 1.5s，平均 1.5s/帧");
  EXPECT_EQ(lines[1], "脏矩形：一帧都没采到（GetFrameDirtyRects 全程失败）—— 需查用法");
}

TEST(SessionReport, DirtySharesUseTheBoundingBox) {
  struct Case {
    std::vector<cap::DesktopRect> rects;
    bool sampled;
    const char* share;
  };
  const Case cases[] = {
      {{{0, 0, 1920, 1080}}, true, "100.0%"},
      {{{0, 0, 10, 1080}, {1910, 0, 1920, 1080}}, true, "100.0%"},  // left and right edges: their common box
      {{{0, 0, 960, 540}, {10, 10, 10, 400}}, true, "25.0%"},        // an empty one is left out
      {{{5, 5, 5, 9}}, false, ""},
      {{}, false, ""},
  };
  for (const Case& c : cases) {
    DirtyRectStats stats;
    stats.add_picture(c.rects, 1920, 1080);
    EXPECT_EQ(stats.samples(), c.sampled ? 1u : 0u);
    const auto lines = capture_report_lines({"s", 1, 0, 0, 1s, stats});
    if (c.sampled) {
      EXPECT_EQ(lines[1], std::string("脏矩形：1 帧采样，变化区域平均占全屏 ") + c.share + "（最小 " + c.share + " / 最大 " +
                              c.share + "）");
    }
  }
  DirtyRectStats two;
  two.add_picture(std::vector<cap::DesktopRect>{{0, 0, 1920, 1080}}, 1920, 1080);
  two.add_picture(std::vector<cap::DesktopRect>{{0, 0, 192, 108}}, 1920, 1080);
  EXPECT_EQ(capture_report_lines({"s", 2, 0, 0, 2s, two})[1],
            "脏矩形：2 帧采样，变化区域平均占全屏 50.5%（最小 1.0% / 最大 100.0%）");
}

TEST(SessionReport, NalHistogramInTypeOrderWithTheVclCount) {
  std::array<std::uint64_t, 16> counts{};
  counts[1] = 120;
  counts[5] = counts[7] = counts[8] = 3;
  EXPECT_EQ(nal_histogram_text(counts), (std::vector<std::string>{"type1×120", "type5×3", "type7×3", "type8×3"}));
  EncoderReport report;
  report.nal_types = counts;
  const auto lines = encoder_report_lines(report);
  EXPECT_EQ(lines.back(), "NAL 分布：type1×120 type5×3 type7×3 type8×3（其中 VCL 画面帧 123）");
  EXPECT_FALSE(has_line(lines, "全程一个画面切片都没有"));
}

TEST(SessionReport, EncoderLinesFollowTheirConditions) {
  EncoderReport r;
  r.session_id = "7";
  r.elapsed = 10s;
  r.new_frames_fed = 300;
  r.resends = 20;
  r.catch_up_refeeds = 0;
  r.paced_frames = 5;
  r.encoded_bytes = 6'400'000;  // 5.12 Mbps over 10 s
  r.encode_ms_sum = 600;
  r.feed_failures = 2;
  r.sender = SenderReport{3'200'000, 4, 1};
  r.gate_queue_full_drops = 12;
  r.outputs_without_slice = 6;
  const auto lines = encoder_report_lines(r);
  EXPECT_EQ(lines[0],
            "会话 7 编码：新帧 300 / 静态重发 20 / 流水线补喂 0（共 320 帧，超帧率丢弃 5）/ 码流 6400000 字节（均 20000 字节/帧，合 5.12 Mbps）");
  EXPECT_EQ(lines[1],
            "!! 这一轮一次都没补喂（新帧 300）—— 若同时出现「要再操作一次才看得到画面」，检查 ffmpeg/MFT 流水线是否真的会被饿死");
  EXPECT_EQ(lines[2], "!! 实际码率 5.12 Mbps 超出目标 3 Mbps 的 30% —— 码率控制没生效或被帧率放大");
  EXPECT_EQ(lines[3], "编码路径：显式回读 + CPU 样本，编码耗时合计 600 ms（2ms/帧），编码失败 2 次");
  EXPECT_EQ(lines[4], "推流：送出 3200000 字节（占码流 50%）/ 队列满丢弃 12 帧 / 过时丢弃 4 帧 / 写出失败 1 次");
  EXPECT_EQ(lines[5], "!! 网络跟不上出帧速度：共丢 16 帧（占 5%）→ 建议下调码率或编码尺寸");
  EXPECT_EQ(lines[6], "静止期保温：全程没垫过 filler NAL（没进过静止期？还是目标被配成 off？）");
  EXPECT_EQ(lines[7], "!! 全程一个画面切片都没有（6 帧只有 AUD/SEI/SPS/PPS）→ 控制端必然黑屏");

  r.catch_up_refeeds = 3;
  r.encoded_bytes = 1'000'000;
  r.gpu_input = true;
  r.sender.reset();
  r.filler_units = 10;
  r.filler_bytes = 50'000;
  r.filler_dropped = 1;
  r.nal_types[5] = 1;
  const auto calm = encoder_report_lines(r);
  EXPECT_FALSE(has_line(calm, "一次都没补喂"));
  EXPECT_FALSE(has_line(calm, "实际码率"));
  EXPECT_FALSE(has_line(calm, "推流："));
  EXPECT_TRUE(has_line(calm, "编码路径：GPU 纹理零拷贝"));
  EXPECT_TRUE(has_line(calm, "静止期保温：垫了 10 个 filler NAL / 50000 字节（全程均值 40 kbps），队列满丢弃 1 次"));

  EncoderReport empty;  // nothing fed, no time: every ratio is 0
  const auto nothing = encoder_report_lines(empty);
  EXPECT_EQ(nothing[0], "会话  编码：新帧 0 / 静态重发 0 / 流水线补喂 0（共 0 帧，超帧率丢弃 0）/ 码流 0 字节（均 0 字节/帧，合 0.00 Mbps）");
  EXPECT_TRUE(has_line(nothing, "编码耗时合计 0 ms（0ns/帧）"));

  EncoderReport stamps;
  stamps.new_frames_fed = 1;
  stamps.outputs_without_timestamps = true;
  EXPECT_TRUE(has_line(encoder_report_lines(stamps), "检查 编码器时间戳：样本不带 pts，追平判断已停用"));
}

TEST(SessionReport, InputLines) {
  EXPECT_TRUE(input_report_lines({}).empty());
  // Keys came but no new picture after them.
  const auto lines = input_report_lines({5, true, AfterInputPicture::none, 40, 40});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "输入回传：收到 5 条命令，输入后截图 **没存到**（命令序列结束后一直没新帧 → 输入大概率没生效）");
  EXPECT_EQ(lines[1], "输入前后对比：第一条命令到达时有效帧 40 → 收尾时 40（净增 0）");
  const auto saved = input_report_lines({1, false, AfterInputPicture::saved, std::nullopt, 9});
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], "输入回传：收到 1 条命令，输入后截图 已保存（看图确认）");
  EXPECT_EQ(input_report_lines({0, true, AfterInputPicture::seen, 3, 10})[1],
            "输入前后对比：第一条命令到达时有效帧 3 → 收尾时 10（净增 7）");
}

}  // namespace
}  // namespace quenlo::session
