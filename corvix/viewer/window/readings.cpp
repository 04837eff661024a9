#include "window/readings.h"

#include <algorithm>

#include "log_targets.h"

namespace corvix::viewer {
namespace {

std::string n(std::uint64_t value) { return std::to_string(value); }

// value − baseline (0 when below), and the baseline moves to the value.
std::uint64_t delta(std::uint64_t value, std::uint64_t& baseline) {
  const std::uint64_t d = value >= baseline ? value - baseline : 0;
  baseline = value;
  return d;
}

std::string rate(double count, double h) { return fixed(count / h, 0); }

}  // namespace

bool PeriodicReadings::due(TimePoint now) const {
  return !last_reading_at_ ||
         std::chrono::duration_cast<std::chrono::milliseconds>(now - *last_reading_at_) >= kPeriod;
}

std::string PeriodicReadings::take(TimePoint now, const ReadingFacts& f) {
  double h = 1.0;
  if (last_reading_at_) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *last_reading_at_).count();
    h = std::max(static_cast<double>(std::max<std::int64_t>(ms, 0)) / 1000.0, 0.001);
  }
  last_reading_at_ = now;
  const auto ticks = static_cast<double>(delta(f.ticks.ticks, base_.ticks.ticks));
  const std::uint64_t kicks = delta(f.ticks.pump_ticks, base_.ticks.pump_ticks);
  const std::uint64_t timers = delta(f.ticks.timer_ticks, base_.ticks.timer_ticks);
  const auto paints = static_cast<double>(delta(f.ticks.paints, base_.ticks.paints));
  const auto aus = static_cast<double>(delta(f.aus, base_.aus));
  const auto frames = static_cast<double>(delta(f.frames, base_.frames));
  const auto presented = static_cast<double>(delta(f.presented, base_.presented));
  const PresenterPeriod& p = f.presenter;
  const auto calls = static_cast<double>(p.render_calls);
  const std::string jitter = f.jitter.empty() ? std::string() : " ｜ 帧间隔 " + f.jitter;
  std::string sizes;
  if (f.sizes)
    sizes = " ｜ VP " + n(f.sizes->first.first) + "×" + n(f.sizes->first.second) + " → " + n(f.sizes->second.first) +
            "×" + n(f.sizes->second.second);
  const std::string reason = f.arrow_reason ? "（原因：" + *f.arrow_reason + "）" : std::string();
  const std::string remote =
      f.hot_reading ? "(" + n(f.hot_reading->first) + "," + n(f.hot_reading->second) + ")" : std::string("此刻无读数");
  const double mean_ms = p.render_calls ? static_cast<double>(p.render_us_total) / calls / 1000.0 : 0.0;
  const std::string loopback = f.loopback_count > 0 ? n(f.loopback_sum_ms / f.loopback_count) + "ms（" +
                                                          n(f.loopback_count) + " 次采样，最近 " +
                                                          n(f.loopback_last_ms) + "ms）"
                                                    : std::string("还没配上对");
  const std::string window = f.paused_ticks ? "不可见（已跳过 " + n(*f.paused_ticks) + " 次）" : std::string("可见");
  return "[面板读数] 吞吐：到达 " + rate(aus, h) + "/秒 → 解码 " + rate(frames, h) + "/秒 → 上屏 " +
         rate(presented, h) + "/秒" + jitter + " ｜ 泵 " + rate(ticks, h) + "/秒（pending " + n(f.pending) +
         " 帧，来源 kick " + n(kicks) + "/timer " + n(timers) + "）｜ WM_PAINT " + rate(paints, h) + "/秒（无效区域 " +
         (f.update_region ? "有" : "无") + "）｜ VP 重建 " + n(p.rebuilds) + " 次" + sizes + " ｜ 指针：" +
         (f.own_arrow ? "本层画远端箭头" : "系统箭头") + reason + " ｜ 形状 " + f.shape + " ｜ 位置 " +
         n(f.position_events) + " 条（可见 " + n(f.visible_position_events) + "）｜ 远端 " + remote + " ｜ 呈现 " +
         rate(presented, h) + "/秒（其中重画 " + n(f.redraw_presents) + "）｜ 等帧槽 " + n(p.waits_ok) + "/" +
         n(p.waits_timed_out) + "，峰 " + n(p.longest_wait_ms) + "ms + Present 峰 " + n(p.longest_present_ms) +
         "ms ｜ 慢拍 " + n(f.slow_ticks) + " 次 ｜ 闸门：放 " + rate(calls, h) + "/拦 " +
         rate(static_cast<double>(f.skipped_ticks), h) + " 每/秒（present_one 均值 " + fixed(mean_ms, 1) + "ms·峰 " +
         fixed(static_cast<double>(p.render_us_max) / 1000.0, 1) + "ms）｜ 细分：收帧 " +
         rate(static_cast<double>(p.received), h) + "/秒 → 提交 " + rate(calls, h) + "/秒（空 " +
         rate(static_cast<double>(p.found_nothing), h) + "）→ 落地 " + rate(static_cast<double>(p.presents_ok), h) +
         "/秒 / 队列满 " + n(p.still_drawing) + " / 遮挡 " + n(p.occluded) + " ｜ 队列峰 " + n(p.longest_queue) +
         " 帧 · 超限丢 " + n(p.backlog_drops) + " · 过期丢 " + n(p.age_drops) + " ｜ 队首年龄峰 " +
         n(p.oldest_head_age_ms) + "ms ｜ 落地空档峰 " + n(p.longest_gap_ms) + "ms ｜ 输入环回 " + loopback +
         " ｜ 窗口 " + window + " ｜ 270 断链 " + n(f.chain_breaks) + " 次（共 " + n(f.chain_broken_total_ms) +
         "ms·最长 " + n(f.chain_broken_longest_ms) + "ms，此刻" + (f.chain_broken ? "等IDR" : "完好") + "）｜ 认输 " +
         n(f.give_ups) + " / 等队列 " + n(f.queue_waits) + " ｜ 丢帧 " + n(f.drop) + " ｜ KEYREQ " + n(f.keyreqs) +
         " ｜ 解码重设 " + n(f.output_type_resets) + " ｜ 回退帧 " + n(f.deepDupe) + " / 重复 " + n(f.dupe);
}

}  // namespace corvix::viewer
