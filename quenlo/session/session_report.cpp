#include "session/session_report.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "support/duration_text.h"

namespace quenlo::session {

namespace {

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string num(std::uint64_t value) { return std::to_string(value); }

double seconds_of(std::chrono::nanoseconds elapsed) { return std::chrono::duration<double>(elapsed).count(); }

// Whole percent of part in whole; 0 when whole is 0.
std::uint64_t percent_of(std::uint64_t part, std::uint64_t whole) {
  return whole == 0 ? 0 : static_cast<std::uint64_t>(static_cast<double>(part) * 100.0 / static_cast<double>(whole));
}

}  // namespace

void DirtyRectStats::add_picture(std::span<const cap::DesktopRect> rects, std::uint32_t width, std::uint32_t height) {
  std::int64_t left = std::numeric_limits<std::int64_t>::max(), top = left;
  std::int64_t right = std::numeric_limits<std::int64_t>::min(), bottom = right;
  bool any = false;
  for (const cap::DesktopRect& r : rects) {
    if (r.left >= r.right || r.top >= r.bottom) continue;
    any = true;
    left = std::min<std::int64_t>(left, r.left);
    top = std::min<std::int64_t>(top, r.top);
    right = std::max<std::int64_t>(right, r.right);
    bottom = std::max<std::int64_t>(bottom, r.bottom);
  }
  if (!any || width == 0 || height == 0) return;
  const double screen = static_cast<double>(width) * static_cast<double>(height);
  const double share =
      std::min(static_cast<double>(right - left) * static_cast<double>(bottom - top) / screen, 1.0);
  ++samples_;
  sum_ += share;
  smallest_ = std::min(smallest_, share);
  largest_ = std::max(largest_, share);
}

std::vector<std::string> nal_histogram_text(const std::array<std::uint64_t, 16>& counts) {
  std::vector<std::string> items;
  for (std::size_t type = 0; type < counts.size(); ++type)
    if (counts[type] != 0) items.push_back("type" + std::to_string(type) + "×" + num(counts[type]));
  return items;
}

std::vector<std::string> capture_report_lines(const CaptureReport& r) {
  const auto average = r.new_frames == 0 ? r.elapsed : r.elapsed / static_cast<std::int64_t>(r.new_frames);
  std::vector<std::string> lines{"会话 " + r.session_id + " 抓屏：有效帧 " + num(r.new_frames) + " / 空帧 " +
                                 num(r.empty_frames) + " / 超时 " + num(r.timeouts) + "，用时 " +
                                 support::duration_text(r.elapsed) + "，平均 " + support::duration_text(average) +
                                 "/帧"};
  if (r.dirty.samples() > 0)
    lines.push_back("脏矩形：" + num(r.dirty.samples()) + " 帧采样，变化区域平均占全屏 " +
                    fixed(r.dirty.mean_share() * 100, 1) + "%（最小 " + fixed(r.dirty.smallest_share() * 100, 1) +
                    "% / 最大 " + fixed(r.dirty.largest_share() * 100, 1) + "%）");
  else
    lines.push_back("脏矩形：一帧都没采到（GetFrameDirtyRects 全程失败）—— 需查用法");
  return lines;
}

std::vector<std::string> encoder_report_lines(const EncoderReport& r) {
  std::vector<std::string> lines;
  const double seconds = seconds_of(r.elapsed);
  const std::uint64_t total = r.new_frames_fed + r.resends;
  const double mbps = seconds > 0 ? static_cast<double>(r.encoded_bytes) * 8 / (seconds * 1'000'000) : 0.0;
  lines.push_back("会话 " + r.session_id + " 编码：新帧 " + num(r.new_frames_fed) + " / 静态重发 " + num(r.resends) +
                  " / 流水线补喂 " + num(r.catch_up_refeeds) + "（共 " + num(total) + " 帧，超帧率丢弃 " +
                  num(r.paced_frames) + "）/ 码流 " + num(r.encoded_bytes) + " 字节（均 " +
                  num(total == 0 ? 0 : r.encoded_bytes / total) + " 字节/帧，合 " + fixed(mbps, 2) + " Mbps）");
  if (r.new_frames_fed > 0 && r.catch_up_refeeds == 0)
    lines.push_back("!! 这一轮一次都没补喂（新帧 " + num(r.new_frames_fed) + "）—— 若同时出现「要再操作一次才看得到画面」，检查 " +
                    (r.outputs_without_timestamps ? "编码器时间戳：样本不带 pts，追平判断已停用"
                                                  : "ffmpeg/MFT 流水线是否真的会被饿死"));
  if (mbps > 3.9)
    lines.push_back("!! 实际码率 " + fixed(mbps, 2) + " Mbps 超出目标 3 Mbps 的 30% —— 码率控制没生效或被帧率放大");
  const auto per_frame =
      r.new_frames_fed == 0
          ? std::chrono::nanoseconds{0}
          : std::chrono::nanoseconds{static_cast<std::int64_t>(r.encode_ms_sum * 1e6 / static_cast<double>(r.new_frames_fed))};
  lines.push_back(std::string("编码路径：") + (r.gpu_input ? "GPU 纹理零拷贝" : "显式回读 + CPU 样本") + "，编码耗时合计 " +
                  fixed(r.encode_ms_sum, 0) + " ms（" + support::duration_text(per_frame) + "/帧），编码失败 " +
                  num(r.feed_failures) + " 次");
  if (r.sender) {
    const SenderReport& s = *r.sender;
    lines.push_back("推流：送出 " + num(s.bytes_written) + " 字节（占码流 " + num(percent_of(s.bytes_written, r.encoded_bytes)) +
                    "%）/ 队列满丢弃 " + num(r.gate_queue_full_drops) + " 帧 / 过时丢弃 " + num(s.frames_dropped) +
                    " 帧 / 写出失败 " + num(s.write_failures) + " 次");
    const std::uint64_t lost = r.gate_queue_full_drops + s.frames_dropped;
    if (lost > 0)
      lines.push_back("!! 网络跟不上出帧速度：共丢 " + num(lost) + " 帧（占 " + num(percent_of(lost, total)) +
                      "%）→ 建议下调码率或编码尺寸");
  }
  if (r.filler_units == 0 && r.filler_dropped == 0)
    lines.push_back("静止期保温：全程没垫过 filler NAL（没进过静止期？还是目标被配成 off？）");
  else
    lines.push_back("静止期保温：垫了 " + num(r.filler_units) + " 个 filler NAL / " + num(r.filler_bytes) + " 字节（全程均值 " +
                    fixed(seconds > 0 ? static_cast<double>(r.filler_bytes) * 8 / 1000 / seconds : 0.0, 0) +
                    " kbps），队列满丢弃 " + num(r.filler_dropped) + " 次");
  std::uint64_t vcl = 0;
  for (std::size_t type = 1; type <= 5; ++type) vcl += r.nal_types[type];
  if (vcl == 0)
    lines.push_back("!! 全程一个画面切片都没有（" + num(r.outputs_without_slice) + " 帧只有 AUD/SEI/SPS/PPS）→ 控制端必然黑屏");
  std::string histogram;
  for (const std::string& item : nal_histogram_text(r.nal_types)) histogram += (histogram.empty() ? "" : " ") + item;
  lines.push_back("NAL 分布：" + histogram + "（其中 VCL 画面帧 " + num(vcl) + "）");
  return lines;
}

std::vector<std::string> input_report_lines(const InputReport& r) {
  std::vector<std::string> lines;
  if (r.pointer_command_count == 0 && !r.first_input_seen) return lines;
  const char* picture = r.after_input == AfterInputPicture::saved  ? "已保存（看图确认）"
                        : r.after_input == AfterInputPicture::seen ? "有新帧（诊断开关未开，不存图）"
                                                                   : "**没存到**（命令序列结束后一直没新帧 → 输入大概率没生效）";
  lines.push_back("输入回传：收到 " + num(r.pointer_command_count) + " 条命令，输入后截图 " + picture);
  if (r.new_frames_at_first_input) {
    const std::uint64_t before = *r.new_frames_at_first_input;
    lines.push_back("输入前后对比：第一条命令到达时有效帧 " + num(before) + " → 收尾时 " + num(r.final_new_frames) + "（净增 " +
                    num(r.final_new_frames > before ? r.final_new_frames - before : 0) + "）");
  }
  return lines;
}

}  // namespace quenlo::session
