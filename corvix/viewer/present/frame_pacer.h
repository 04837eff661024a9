// Which decoded picture goes to the screen next: a small queue in pts order
// with a hold for reordering, and drops of pictures beyond the backlog, aged
// while newer ones wait, or late (they would move the picture backwards).
// The hold applies only to a stream whose pictures can arrive out of pts
// order; for one that cannot, a lone picture waits for nothing.
// Window thread only; the caller passes the time, so tests run on a fake clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "decode/decoder_messages.h"
#include "decode/decoder_thread.h"

namespace corvix::viewer {

struct PacingSwitches {
  bool backlog8 = false;
  bool no_age_drop = false;
  bool no_reorder = false;
  bool no_late = false;
};

// Counters of one reading period (reset by each periodic reading).
struct PacingPeriod {
  std::uint64_t received = 0;
  std::uint64_t render_calls = 0;
  std::uint64_t found_nothing = 0;
  std::uint64_t backlog_drops = 0;
  std::uint64_t age_drops = 0;
  std::uint64_t oldest_head_age_ms = 0;
  std::uint64_t longest_queue = 0;
};

// Counters of the presenter's life.
struct PacingTotals {
  std::uint64_t late_drops = 0;
  std::uint64_t all_late_ticks = 0;
  std::uint64_t reorder_holds = 0;
  std::uint64_t timeout_releases = 0;
  std::uint64_t taken = 0;
};

class FramePacer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::size_t kBacklog = 16;
  static constexpr std::size_t kBacklogSmall = 8;
  static constexpr std::chrono::milliseconds kAgeLimit{121};
  static constexpr std::chrono::milliseconds kReorderHold{40};

  // Moves every waiting picture of the decoder's queue in; the number waiting.
  std::size_t take(DecodedFrameReceiver& queue);
  // One picture in; true when its size differs from the last one's, which
  // emptied the queue and forgot the last pts.
  bool accept(DecodedFrame frame);
  // The picture to present now, or none (held, nothing waiting, all late).
  std::optional<DecodedFrame> choose(TimePoint now, const PacingSwitches& switches);
  // The chosen picture reached the screen.
  void presented(const DecodedFrame& frame, const PacingSwitches& switches);
  // Empties the queue and forgets the last pts.
  void drop_all();

  std::size_t waiting() const { return pending_.size(); }
  std::optional<std::int64_t> last_presented_pts() const { return last_presented_pts_; }
  std::pair<std::uint32_t, std::uint32_t> last_frame_size() const { return last_frame_size_; }
  const PacingTotals& totals() const { return totals_; }
  const PacingPeriod& period() const { return period_; }
  // The period's counters, which start again from 0.
  PacingPeriod take_period() { return std::exchange(period_, PacingPeriod{}); }

 private:
  void insert(DecodedFrame frame);

  std::deque<DecodedFrame> pending_;
  std::optional<TimePoint> head_arrival_;
  // What the last picture in said of its stream.
  bool may_reorder_ = true;
  std::optional<std::int64_t> last_presented_pts_;
  std::pair<std::uint32_t, std::uint32_t> last_frame_size_{0, 0};
  PacingPeriod period_;
  PacingTotals totals_;
};

}  // namespace corvix::viewer
