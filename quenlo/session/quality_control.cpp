#include "session/quality_control.h"

#include <algorithm>

#include "capture/number_text.h"

namespace quenlo::session {

namespace {

using cap::fixed_text;
using namespace std::chrono_literals;

constexpr auto kRampWindow = 5s;
constexpr auto kOverloadHoldOff = 10s;
constexpr std::uint32_t kRampStep = 20;
constexpr std::uint32_t kOverBudgetStreak = 3;

const char kRefusedLine[] = "画质爬坡：这台机器的编码器不支持运行中改画质 → 保持起步档位，不再尝试";

}  // namespace

QualityControl::QualityControl(Start start, LogSink log, std::atomic<bool>& qvsmax_line_written)
    : log_(std::move(log)),
      qvsmax_line_written_(qvsmax_line_written),
      value_(start.value),
      unsupported_(!start.supported),
      frame_rate_(std::max(start.frame_rate, 1u)),
      measured_frame_rate_(std::max(start.frame_rate, 1u)),
      encode_size_(start.encode_size) {}

void QualityControl::restart_window(std::optional<Clock::time_point> start) {
  window_start_ = start;
  snapshot_sum_ = encode_ms_sum_;
  snapshot_frames_ = new_frames_;
}

void QualityControl::refuse() {
  unsupported_ = true;
  log_(kRefusedLine);
}

void QualityControl::ramp_step(double t, EncoderKnobs& encoder, std::optional<std::uint32_t> qvsmax,
                               Clock::time_point now) {
  encode_ms_sum_ += t;
  ++new_frames_;
  if (unsupported_) return;
  const double budget = 1000.0 / frame_rate_;

  over_budget_streak_ = t > budget ? over_budget_streak_ + 1 : 0;
  if (over_budget_streak_ >= kOverBudgetStreak && value_ < 100) {
    const std::uint32_t streak = over_budget_streak_;
    over_budget_streak_ = 0;
    if (!encoder.set_quality_vs_speed(100)) return refuse();
    log_("画质过载保护：连续 " + std::to_string(streak) + " 帧超预算（本帧 " + fixed_text(t, 0) + " ms > 每帧预算 " +
         fixed_text(budget, 0) + " ms）→ 画质/速度权衡 " + std::to_string(value_) +
         " → 100（立即回速度优先），10 秒内不再上调画质");
    value_ = 100;
    hold_off_until_ = now + kOverloadHoldOff;
    restart_window(now);
    return;
  }

  if (window_start_ && now - *window_start_ < kRampWindow) return;
  const std::uint64_t n = new_frames_ - snapshot_frames_;
  if (n <= 7) {
    window_start_ = now;
    return;
  }
  const double average = (encode_ms_sum_ - snapshot_sum_) / static_cast<double>(n);
  restart_window(now);

  std::uint32_t next = value_;
  const double full_window_frames = frame_rate_ * 3.0;
  if (average <= 0.5 * budget) {
    if (static_cast<double>(n) >= full_window_frames) {
      if (!(hold_off_until_ && *hold_off_until_ > now)) next = value_ > kRampStep ? value_ - kRampStep : 0;
    } else {
      log_("画质爬坡：近 " + std::to_string(n) + " 帧实测 " + fixed_text(average, 1) + " ms/帧，有余量但这一窗只出了 " +
           std::to_string(n) + " 帧（满载应 ≥" + fixed_text(full_window_frames, 0) + " 帧）→ 轻载样本不作数，保持 " +
           std::to_string(value_));
    }
  } else if (average >= 0.9 * budget) {
    next = std::min(value_ + kRampStep, 100u);
  }
  next = std::max(next, lower_bound_);
  if (qvsmax) next = std::min(next, *qvsmax);
  if (next == value_) return;
  if (!encoder.set_quality_vs_speed(next)) return refuse();
  const bool towards_quality = next < value_;
  log_("画质爬坡：近 " + std::to_string(n) + " 帧实测 " + fixed_text(average, 1) + " ms/帧（" +
       std::to_string(frame_rate_) + " fps，每帧预算 " + fixed_text(budget, 0) + " ms" +
       (towards_quality ? "，满载样本" : "") + "）→ 画质/速度权衡 " + std::to_string(value_) + " → " +
       std::to_string(next));
  value_ = next;
}

void QualityControl::apply_preset(std::uint32_t number, EncoderKnobs& encoder, std::optional<std::uint32_t> qvsmax,
                                  IdrRequests& idr) {
  if (number < 1 || number > 4) {
    log_("画质档位 " + std::to_string(number) + " 不认识 → 保持现状（" + std::to_string(frame_rate_) + " fps）");
    return;
  }
  const QualityPreset& preset = kQualityPresets[number - 1];
  std::uint32_t value = preset.value;
  const bool capped = qvsmax && *qvsmax < 100;
  if (capped && value > *qvsmax) value = *qvsmax;
  if (capped && !qvsmax_line_written_.exchange(true))
    log_("画质/速度上限：按 _proto_enc.txt 的 qvsmax=" + std::to_string(*qvsmax) +
         " 封顶（「流畅优先」原本把它锁在 100，287 实测那正是 325~332 KB 全帧的成因）");
  preset_ = number;
  lower_bound_ = value;

  const std::uint32_t rate = std::max(std::min(preset.frame_rate_cap, measured_frame_rate_), kLowestFrameRate);
  if (rate != frame_rate_) {
    log_(std::string("画质档位 ") + preset.name + "：帧率 " + std::to_string(frame_rate_) + " → " +
         std::to_string(rate) + " fps（本机实测能力 " + std::to_string(measured_frame_rate_) + "，档位上限 " +
         std::to_string(preset.frame_rate_cap) + "）");
    frame_rate_ = rate;
  }
  restart_window(std::nullopt);
  over_budget_streak_ = 0;

  const std::uint64_t pixels = std::uint64_t{encode_size_.width} * encode_size_.height;
  const std::uint32_t bitrate = pixels > kPixels1080p ? bitrate_for_pixels(preset.bitrate, encode_size_) : preset.bitrate;
  const bool bitrate_taken = encoder.set_bitrate(bitrate);

  std::string note = "交给 5 秒爬坡";
  if ((value != 0 || capped) && !unsupported_) {
    if (encoder.set_quality_vs_speed(value)) {
      value_ = value;
      note = "锁在最速档 " + std::to_string(value);
    } else {
      unsupported_ = true;
      note = "这台机器不支持运行中改画质 → 保持起步档位";
    }
  }
  idr.request("画质/码率换档");
  log_(std::string("画质档位 → ") + preset.name + "：" + std::to_string(frame_rate_) + " fps ／ 目标码率 " +
       fixed_text(bitrate / 1e6, 1) + " Mbps" +
       (bitrate_taken ? "" : "（编码器不支持运行中改码率，沿用构造时的值）") + " ／ 画质 " + note);
}

}  // namespace quenlo::session
