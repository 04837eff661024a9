// The stream channel's watch on a silent connection: after 10 seconds without
// a byte it warns (again at most every 30 seconds) and heals by reconnecting,
// at most five times with growing pauses, then says once that healing is
// exhausted; a lost connection that brings no byte back within 15 seconds
// means the other side has gone. Pure state on a clock the caller gives.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace corvix::viewer::stream {

inline constexpr std::chrono::seconds kSilenceLimit{10};
inline constexpr std::chrono::seconds kStarveWarnEvery{30};
inline constexpr std::uint32_t kMaxHeals = 5;
// A stream lost this long without a byte since: the other side is not coming back.
inline constexpr std::chrono::seconds kComeBackLimit{15};

struct WatchdogStep {
  std::optional<std::string> starving;  // warn with this text
  struct Heal {
    std::string text;
    std::chrono::seconds pause{0};
  };
  std::optional<Heal> heal;              // then reconnect after the pause
  std::optional<std::string> exhausted;  // healing gave up; keep listening
};

class StreamWatchdog {
 public:
  using Clock = std::chrono::steady_clock;

  // A connection opened.
  void connected(Clock::time_point now);
  // Bytes arrived.
  void data(Clock::time_point now);
  // Nothing arrived for a while; what to do now.
  WatchdogStep quiet(Clock::time_point now);
  // The connection ended under it (the first loss since the last byte counts).
  void lost(Clock::time_point now);
  // Whether a loss is kComeBackLimit old with no byte since.
  bool peer_gone(Clock::time_point now) const;

 private:
  Clock::time_point last_data_at_{};
  std::optional<Clock::time_point> lost_at_;
  std::optional<Clock::time_point> starve_warned_at_;
  std::uint32_t heal_count_ = 0;
  bool exhausted_said_ = false;
};

}  // namespace corvix::viewer::stream
