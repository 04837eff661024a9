#include "stream/stream_watchdog.h"

namespace corvix::viewer::stream {

void StreamWatchdog::connected(Clock::time_point now) {
  last_data_at_ = now;
  starve_warned_at_.reset();
}

void StreamWatchdog::data(Clock::time_point now) {
  connected(now);
  heal_count_ = 0;
  exhausted_said_ = false;
  lost_at_.reset();
}

void StreamWatchdog::lost(Clock::time_point now) {
  if (!lost_at_) lost_at_ = now;
}

bool StreamWatchdog::peer_gone(Clock::time_point now) const { return lost_at_ && now - *lost_at_ >= kComeBackLimit; }

WatchdogStep StreamWatchdog::quiet(Clock::time_point now) {
  WatchdogStep step;
  const auto silence = std::chrono::duration_cast<std::chrono::seconds>(now - last_data_at_);
  if (silence < kSilenceLimit) return step;
  const std::string seconds = std::to_string(silence.count());
  if (!starve_warned_at_ || now - *starve_warned_at_ >= kStarveWarnEvery) {
    starve_warned_at_ = now;
    step.starving = "已 " + seconds +
                    " 秒没有任何数据（连接还在，被控端一个字节都没送来）—— 等被控端自动重连推流；超过 1 "
                    "分钟仍无画面请断开后重连";
  }
  if (heal_count_ < kMaxHeals) {
    ++heal_count_;
    static constexpr int kPauses[kMaxHeals] = {1, 2, 4, 8, 8};
    step.heal = WatchdogStep::Heal{"画面通道已静默 " + seconds + " 秒 → 主动断开重连（第 " +
                                       std::to_string(heal_count_) + " 次自愈）",
                                   std::chrono::seconds(kPauses[heal_count_ - 1])};
  } else if (!exhausted_said_) {
    exhausted_said_ = true;
    step.exhausted = "画面通道自愈 " + std::to_string(heal_count_) + " 次仍无数据 —— 对端已停止推流，请重新连接";
  }
  return step;
}

}  // namespace corvix::viewer::stream
