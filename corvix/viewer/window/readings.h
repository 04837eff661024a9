// The periodic readings: at most every 3 seconds one line beginning
// "[面板读数] 吞吐：" with the rates of every stage from arrival to present,
// the presenter's pacing peaks, the pointer, the input loopback and the
// stream's health. Each reading starts a new measuring period. Window thread
// only; the caller passes the time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace corvix::viewer {

// The presenter's counters of one period, taken and reset in one step.
struct PresenterPeriod {
  std::uint64_t render_calls = 0;
  std::uint64_t found_nothing = 0;
  std::uint64_t received = 0;
  std::uint64_t waits_ok = 0;
  std::uint64_t waits_timed_out = 0;
  std::uint64_t still_drawing = 0;
  std::uint64_t occluded = 0;
  std::uint64_t presents_ok = 0;
  std::uint64_t backlog_drops = 0;
  std::uint64_t render_us_total = 0;
  std::uint64_t render_us_max = 0;
  std::uint64_t longest_gap_ms = 0;
  std::uint64_t age_drops = 0;
  std::uint64_t oldest_head_age_ms = 0;
  std::uint32_t longest_wait_ms = 0;
  std::uint32_t longest_present_ms = 0;
  std::uint64_t longest_queue = 0;
  std::uint64_t rebuilds = 0;
};

struct TickCounters {
  std::uint64_t ticks = 0;
  std::uint64_t pump_ticks = 0;
  std::uint64_t timer_ticks = 0;
  std::uint64_t paints = 0;
};

struct ReadingFacts {
  PresenterPeriod presenter;  // all 0 without a renderer
  std::uint64_t pending = 0;
  // Input and output size of the picture conversion, when both are known.
  std::optional<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::uint32_t, std::uint32_t>>> sizes;
  std::uint64_t skipped_ticks = 0;  // of the period, by the 15 ms rule
  TickCounters ticks;               // totals
  bool update_region = false;
  std::uint64_t aus = 0;
  std::uint64_t frames = 0;
  std::uint64_t presented = 0;
  std::string jitter;
  bool own_arrow = false;
  std::optional<std::string> arrow_reason;
  std::string shape;
  std::uint64_t position_events = 0;
  std::uint64_t visible_position_events = 0;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> hot_reading;
  std::uint64_t redraw_presents = 0;
  std::uint64_t slow_ticks = 0;
  std::uint64_t loopback_sum_ms = 0;
  std::uint64_t loopback_count = 0;
  std::uint64_t loopback_last_ms = 0;
  std::optional<std::uint64_t> paused_ticks;  // while presentation is paused
  std::uint64_t chain_breaks = 0;
  std::uint64_t chain_broken_total_ms = 0;
  std::uint64_t chain_broken_longest_ms = 0;
  bool chain_broken = false;
  std::uint64_t give_ups = 0;
  std::uint64_t queue_waits = 0;
  std::uint64_t drop = 0;
  std::uint64_t keyreqs = 0;
  std::uint64_t output_type_resets = 0;
  std::uint64_t deepDupe = 0;
  std::uint64_t dupe = 0;
};

class PeriodicReadings {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kPeriod{3000};

  // Whether a reading is due: the first one at once, then 3 s after the last.
  bool due(TimePoint now) const;
  // Takes the reading: advances the baselines and returns the line.
  std::string take(TimePoint now, const ReadingFacts& facts);

 private:
  struct Baselines {
    TickCounters ticks;
    std::uint64_t aus = 0;
    std::uint64_t frames = 0;
    std::uint64_t presented = 0;
  };
  std::optional<TimePoint> last_reading_at_;
  Baselines base_;
};

}  // namespace corvix::viewer
