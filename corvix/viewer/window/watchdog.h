// The window thread marks every step of its work; a watchdog thread looks at
// the marks four times a second and reports a step that lasts 2 seconds or
// more (again every 3 seconds while it lasts), its recovery, and a message pump
// that has not been woken for 3 seconds. It only observes and logs.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvix::viewer {

inline constexpr std::size_t kWindowSteps = 20;

// The process-wide marks of the window and decoder threads.
class StepMarker {
 public:
  // Whole milliseconds since one process-wide monotonic instant.
  static std::uint64_t now_ms();

  void set_window_step(std::uint32_t step) { set_window_step_at(step, now_ms()); }
  void end_window_step() { set_window_step(0); }
  void set_window_step_at(std::uint32_t step, std::uint64_t now);
  void publish_decode_step(std::uint32_t step) { publish_decode_step_at(step, now_ms()); }
  void publish_decode_step_at(std::uint32_t step, std::uint64_t now);

  std::uint32_t window_step() const { return window_step_.load(); }
  std::uint64_t window_step_since_ms() const { return window_since_.load(); }
  std::uint32_t step_duration(std::uint32_t step) const { return step < kWindowSteps ? durations_[step].load() : 0; }
  std::uint32_t decode_step() const { return decode_step_.load(); }
  std::uint64_t decode_step_since_ms() const { return decode_since_.load(); }

  // The presenter's line about the picture it took last.
  void set_render_status(std::string text);
  // A copy without waiting; none while another thread holds it.
  std::optional<std::string> try_render_status();
  // What stands behind the presentation; none before it exists.
  void set_device(std::string description);
  std::optional<std::string> device();

  std::atomic<bool> window_alive{false};

 private:
  std::atomic<std::uint32_t> window_step_{0};
  std::atomic<std::uint64_t> window_since_{0};
  std::array<std::atomic<std::uint32_t>, kWindowSteps> durations_{};
  std::atomic<std::uint32_t> decode_step_{0};
  std::atomic<std::uint64_t> decode_since_{0};
  std::mutex status_mutex_;
  std::string render_status_;
  std::mutex device_mutex_;
  std::optional<std::string> device_;
};

// The one marker of the process.
StepMarker& step_marker();

std::string window_step_name(std::uint32_t step);
std::string decode_step_name(std::uint32_t step);

// The observing half, one pass at a time, so that tests drive it with their own times.
class WatchdogObserver {
 public:
  static constexpr std::uint64_t kStuckAfterMs = 2000;
  static constexpr std::uint64_t kRepeatMs = 3000;
  static constexpr std::uint64_t kQuietAfterMs = 3000;

  explicit WatchdogObserver(StepMarker& marker) : marker_(marker) {}
  // One look at the marks at `now` (StepMarker's clock); logs what is due.
  void pass(std::uint64_t now);
  std::string decode_thread_text(std::uint64_t now);

 private:
  struct DecoderMemory {
    bool set = false;
    std::uint32_t step = 0;
    std::uint64_t since = 0;
  };

  std::string window_scene_text();
  std::string device_state_text();

  StepMarker& marker_;
  std::optional<std::uint64_t> stuck_since_;
  std::optional<std::uint64_t> last_report_;
  bool quiet_warned_ = false;
  DecoderMemory decoder_;
};

// Body of the thread "desk-watchdog": a pass every 250 ms while the window lives.
void run_window_watchdog(StepMarker& marker);

}  // namespace corvix::viewer
