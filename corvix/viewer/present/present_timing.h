// The times of presents: the 15 ms rule reads the last one, the title shows
// the jitter of the last 3 seconds, and slow ticks are reported.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace corvix::viewer {

class PresentTimeline {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kWindow{3000};
  static constexpr std::chrono::milliseconds kMinGap{15};

  // After every successful present.
  void record(TimePoint now);
  // Whether the 15 ms since the last present have passed.
  bool allows(TimePoint now) const { return !last_ || now - *last_ >= kMinGap; }
  std::optional<TimePoint> last() const { return last_; }
  // "{fps}fps·{median}ms（峰 {peak}ms·{label}）"; empty with fewer than 8 intervals.
  std::string jitter_label(TimePoint now) const;

 private:
  struct Interval {
    TimePoint at;
    std::uint32_t ms;
  };
  std::optional<TimePoint> last_;
  std::deque<Interval> intervals_;
};

// A duration in the largest of s, ms, µs and ns in which it is at least 1,
// with its exact fraction and no trailing zeros: "152.3ms".
std::string duration_text(std::chrono::nanoseconds duration);

}  // namespace corvix::viewer
