// The stream channel's watch on a silent connection: after 10 seconds without
// a byte it warns (again at most every 30 seconds) and heals by reconnecting,
// at most five times with growing pauses, then says once that healing is
// exhausted. Pure state on a clock the caller gives.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace corvix::viewer::stream {

inline constexpr std::chrono::seconds kSilenceLimit{10};
inline constexpr std::chrono::seconds kStarveWarnEvery{30};
inline constexpr std::uint32_t kMaxHeals = 5;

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

 private:
  Clock::time_point last_data_at_{};
  std::optional<Clock::time_point> starve_warned_at_;
  std::uint32_t heal_count_ = 0;
  bool exhausted_said_ = false;
};

}  // namespace corvix::viewer::stream
