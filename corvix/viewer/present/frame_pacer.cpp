#include "present/frame_pacer.h"

#include <algorithm>
#include <string>

#include "base/log.h"
#include "decode/pts_order_probe.h"
#include "log_targets.h"

namespace corvix::viewer {
namespace {

namespace log = zembrik::log;

constexpr std::uint64_t kLoggedLateDrops = 8;

bool summary_due(std::uint64_t count) { return count == 30 || (count > 0 && count % 2000 == 0); }

std::uint64_t whole_ms(std::chrono::steady_clock::duration d) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
}

}  // namespace

std::size_t FramePacer::take(DecodedFrameReceiver& queue) {
  while (auto frame = queue.try_receive()) accept(std::move(*frame));
  return pending_.size();
}

bool FramePacer::accept(DecodedFrame frame) {
  ++period_.received;
  if (frame.has_pts()) probe_pts_order("渲染", frame.pts);
  bool size_changed = false;
  if (std::pair{frame.width, frame.height} != last_frame_size_) {
    last_frame_size_ = {frame.width, frame.height};
    pending_.clear();
    head_arrival_.reset();
    last_presented_pts_.reset();
    size_changed = true;
  }
  may_reorder_ = frame.may_reorder;
  insert(std::move(frame));
  period_.longest_queue = std::max<std::uint64_t>(period_.longest_queue, pending_.size());
  return size_changed;
}

void FramePacer::insert(DecodedFrame frame) {
  auto at = pending_.end();
  if (frame.has_pts())
    at = std::find_if(pending_.begin(), pending_.end(),
                      [&](const DecodedFrame& waiting) { return waiting.has_pts() && waiting.pts > frame.pts; });
  const bool front = at == pending_.begin();
  const auto decoded_at = frame.decoded_at;
  pending_.insert(at, std::move(frame));
  if (front) head_arrival_ = decoded_at;
}

std::optional<DecodedFrame> FramePacer::choose(TimePoint now, const PacingSwitches& switches) {
  ++period_.render_calls;
  const std::size_t limit = switches.backlog8 ? kBacklogSmall : kBacklog;
  while (pending_.size() > limit) {
    pending_.pop_front();
    ++period_.backlog_drops;
  }
  if (!switches.no_age_drop && !pending_.empty()) {
    period_.oldest_head_age_ms = std::max(period_.oldest_head_age_ms, whole_ms(now - pending_.front().decoded_at));
    while (pending_.size() >= 2 && now - pending_.front().decoded_at >= kAgeLimit) {
      pending_.pop_front();
      ++period_.age_drops;
    }
  }
  if (!switches.no_reorder && may_reorder_) {
    const bool timed_out = head_arrival_ && now - *head_arrival_ >= kReorderHold;
    if (pending_.empty() || (pending_.size() == 1 && !timed_out)) {
      ++totals_.reorder_holds;
      return std::nullopt;
    }
    if (pending_.size() == 1) ++totals_.timeout_releases;
  } else if (pending_.empty()) {
    ++period_.found_nothing;
    return std::nullopt;
  }
  std::optional<DecodedFrame> chosen;
  while (!pending_.empty()) {
    DecodedFrame front = std::move(pending_.front());
    pending_.pop_front();
    const bool late = !switches.no_late && last_presented_pts_ && front.has_pts() && *last_presented_pts_ >= 0 &&
                      front.pts <= *last_presented_pts_;
    if (!late) {
      chosen = std::move(front);
      break;
    }
    ++totals_.late_drops;
    if (totals_.late_drops <= kLoggedLateDrops)
      log::info(kRenderTarget, "[迟到] 丢 #" + std::to_string(totals_.late_drops) + "：pts=" +
                                   std::to_string(front.pts) + " ≤ 已上屏 " + std::to_string(*last_presented_pts_) +
                                   " ⇒ 宁可少看一帧，也不许画面回退");
  }
  if (!chosen) {
    ++totals_.all_late_ticks;
    head_arrival_.reset();
    return std::nullopt;
  }
  head_arrival_ = pending_.empty() ? std::nullopt : std::optional<TimePoint>(pending_.front().decoded_at);
  ++totals_.taken;
  if (summary_due(totals_.taken))
    log::info(kRenderTarget, "[重排] 取 " + std::to_string(totals_.taken) + " 帧 ｜ 等 " +
                                 std::to_string(totals_.reorder_holds) + " 拍 ｜ 超时放行 " +
                                 std::to_string(totals_.timeout_releases) + " 次 ｜ 保序" +
                                 (switches.no_reorder ? "关（现场开关 _render_noreorder.txt 在位）" : "开"));
  return chosen;
}

void FramePacer::presented(const DecodedFrame& frame, const PacingSwitches& switches) {
  if (frame.has_pts()) last_presented_pts_ = frame.pts;
  if (summary_due(totals_.late_drops + totals_.taken))
    log::info(kRenderTarget, "[迟到] 丢 " + std::to_string(totals_.late_drops) + " 帧 ｜ 全队迟到 " +
                                 std::to_string(totals_.all_late_ticks) + " 拍 ｜ 基准 pts=" +
                                 std::to_string(last_presented_pts_.value_or(-1)) + " ｜ 丢帧" +
                                 (switches.no_late ? "关（现场开关 _render_nolate.txt 在位）" : "开"));
}

void FramePacer::drop_all() {
  pending_.clear();
  head_arrival_.reset();
  last_presented_pts_.reset();
}

}  // namespace corvix::viewer
