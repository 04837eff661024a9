#include "capture/duplication_capture.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <type_traits>

#include "capture/number_text.h"

namespace quenlo::cap {

namespace {

using namespace std::chrono_literals;

constexpr int kRebuildTries = 6;
constexpr std::chrono::milliseconds kFirstRebuildWait{30};
constexpr std::chrono::milliseconds kLongestRebuildWait{500};
constexpr std::uint32_t kLossesBeforeGivingUp = 30;
constexpr std::uint32_t kTraceLineLimit = 60;
constexpr std::uint32_t kEmptyStreakBeforePause = 7;
constexpr std::chrono::milliseconds kEmptyStreakPause{2};

double milliseconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

DuplicationCapture::DuplicationCapture(OutputSource& source, HealClock& clock, std::ostream& out,
                                       DuplicationCaptureOptions options)
    : source_(source),
      clock_(clock),
      out_(out),
      fault_interval_(options.fault_interval),
      fault_limit_(options.fault_limit),
      output_index_(options.output_index),
      deliver_empty_(options.deliver_empty) {}

zembrik::Status DuplicationCapture::rebuild() {
  capture_.reset();
  std::chrono::milliseconds wait = kFirstRebuildWait;
  zembrik::Error last_error;
  for (int attempt = 1; attempt <= kRebuildTries; ++attempt) {
    auto opened = source_.open_output(output_index_);
    if (opened) {
      capture_ = std::move(opened).value();
      mode_ = capture_->mode();
      if (attempt > 1) out_ << "   重建成功（第 " << attempt << " 次尝试）\n";
      return {};
    }
    if (opened.kind() == zembrik::ErrorKind::not_found) return std::move(opened).failure();
    last_error = std::move(opened).failure();
    if (attempt < kRebuildTries) {
      clock_.sleep_for(wait);
      wait = std::min(wait * 2, kLongestRebuildWait);
    }
  }
  return last_error;
}

void DuplicationCapture::counted_rebuild() {
  const auto started = clock_.now();
  if (rebuild()) {
    ++stats_.rebuilds_ok;
    stats_.rebuild_ms += milliseconds_between(started, clock_.now());
  } else {
    ++stats_.rebuilds_failed;
  }
}

zembrik::Result<std::optional<CapturedPicture>> DuplicationCapture::acquire(std::uint32_t timeout_ms) {
  for (;;) {
    if (fault_interval_ > 0 && faults_injected_ < fault_limit_ && acquire_calls_ != 0 &&
        acquire_calls_ % fault_interval_ == 0 && last_fault_call_ != acquire_calls_) {
      last_fault_call_ = acquire_calls_;
      ++faults_injected_;
      ++stats_.access_lost;
      counted_rebuild();
      continue;
    }
    if (!capture_) {
      if (auto rebuilt = rebuild(); !rebuilt) return std::move(rebuilt).failure();
      continue;
    }

    ++acquire_calls_;
    const auto started = clock_.now();
    AcquireOutcome outcome = capture_->acquire_next_frame(timeout_ms);
    if (std::getenv("ZEMBRIK_CAP_TRACE") && trace_lines_ < kTraceLineLimit) {
      ++trace_lines_;
      out_ << "  trace #" << trace_lines_ << " acquire 耗时" << fixed_text(milliseconds_between(started, clock_.now()), 2, 6)
           << "ms";
      if (const auto* picture = std::get_if<CapturedPicture>(&outcome))
        out_ << " LastPresentTime=" << picture->present_time << "\n";
      else if (std::holds_alternative<FrameTimeout>(outcome))
        out_ << " → timed out\n";
      else if (const auto* lost = std::get_if<OutputLost>(&outcome))
        out_ << " → " << lost->reason << "\n";
      else
        out_ << " → " << std::get<zembrik::Error>(outcome).message << "\n";
    }

    if (auto* lost = std::get_if<OutputLost>(&outcome)) {
      ++stats_.access_lost;
      ++consecutive_losses_;
      if (consecutive_losses_ > kLossesBeforeGivingUp) {
        out_ << "!! 连续 " << consecutive_losses_ << " 次都救不回来（最后一次 " << lost->reason
             << "）→ 放弃重建，交给上层回落\n";
        capture_.reset();
        return zembrik::Error{lost->reason, zembrik::ErrorKind::aborted};
      }
      const ModeSize before = mode_;
      capture_.reset();
      const auto rebuild_started = clock_.now();
      if (!rebuild()) {
        ++stats_.rebuilds_failed;
        return zembrik::Error{lost->reason, zembrik::ErrorKind::aborted};
      }
      ++stats_.rebuilds_ok;
      stats_.rebuild_ms += milliseconds_between(rebuild_started, clock_.now());
      if (mode_ != before) {
        ++stats_.size_changes;
        return std::optional<CapturedPicture>{};
      }
      continue;
    }
    if (std::holds_alternative<FrameTimeout>(outcome)) {
      ++stats_.timeouts;
      return std::optional<CapturedPicture>{};
    }
    if (auto* failure = std::get_if<zembrik::Error>(&outcome)) return std::move(*failure);

    CapturedPicture& picture = std::get<CapturedPicture>(outcome);
    if (!picture.empty) {
      ++stats_.valid_frames;
      empty_streak_ = 0;
      consecutive_losses_ = 0;
      return std::optional<CapturedPicture>{picture};
    }
    ++stats_.empty_frames;
    ++empty_streak_;
    if (empty_streak_ > kEmptyStreakBeforePause) clock_.sleep_for(kEmptyStreakPause);
    if (deliver_empty_) {
      ++stats_.valid_frames;
      consecutive_losses_ = 0;
      return std::optional<CapturedPicture>{picture};
    }
  }
}

zembrik::Result<PointerImage> DuplicationCapture::pointer_shape() {
  if (!capture_) return zembrik::Error{"no open capture", zembrik::ErrorKind::unavailable};
  return capture_->pointer_shape();
}

void DuplicationCapture::print_heal_stats(double elapsed_seconds) { out_ << heal_stats_text(stats_, elapsed_seconds); }

std::string heal_stats_text(const HealStats& s, double elapsed_seconds) {
  const double fps = elapsed_seconds > 0 ? static_cast<double>(s.valid_frames) / elapsed_seconds : 0;
  const double mean_rebuild = s.rebuilds_ok > 0 ? s.rebuild_ms / static_cast<double>(s.rebuilds_ok) : 0;
  std::string text = "\n──── 采集自愈统计（" + fixed_text(elapsed_seconds, 1) + "s）────\n";
  text += "  有效帧       " + std::to_string(s.valid_frames) + "  (" + fixed_text(fps, 1) + " fps)\n";
  text += "  空帧丢弃     " + std::to_string(s.empty_frames) + "\n";
  text += "  超时         " + std::to_string(s.timeouts) + "\n";
  text += "  ACCESS_LOST  " + std::to_string(s.access_lost) + "\n";
  text += "  重建成功     " + std::to_string(s.rebuilds_ok) + "  平均 " + fixed_text(mean_rebuild, 1) + " ms\n";
  text += "  重建失败     " + std::to_string(s.rebuilds_failed) + "\n";
  text += "  尺寸变化     " + std::to_string(s.size_changes) + "\n";
  return text;
}

}  // namespace quenlo::cap
