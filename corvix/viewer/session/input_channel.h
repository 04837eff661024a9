// The input channel task: the window's keys, mouse and wheel and the
// session's own requests (cursor mode, quality preset, display area,
// keyframes) as 8-byte commands over the relay's "input" channel, batched:
// a command that may wait goes out within 8 ms, any other at once.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "decode/decode_stats.h"
#include "session/input_batch.h"
#include "session/stop_signal.h"
#include "session/viewer_event.h"
#include "session/viewer_settings.h"
#include "viewer_stats.h"
#include "window/input_queue.h"

namespace corvix::viewer::session {

inline constexpr std::uint32_t kInputMaxRetries = 5;
inline constexpr auto kDroppableWait = std::chrono::milliseconds(8);

struct InputChannelLinks {
  ViewerSettings settings;
  std::shared_ptr<ViewerStats> stats;
  std::shared_ptr<DecodeStats> decode;
  ViewerEventLink events;
  std::shared_ptr<InputQueue> commands;
  std::shared_ptr<StopSignal> stop;
};

boost::asio::awaitable<void> run_input_channel(InputChannelLinks links);

// The preset the task sends: 4 (files first) during a transfer, else the
// user's, capped; 2 for anything out of range.
std::uint16_t preset_to_send(const ViewerSettings& settings);

// Appends a display_area command when the agent follows areas and the window's area
// moved by 32 pixels or more since the last one sent.
void queue_display_area_command(const ViewerSettings& settings, const ViewerStats& stats, InputBatch& batch,
                                ViewerStats& counters, InputBatch::Clock::time_point now);

// Keyframe requests while the picture stands still or the decoder waits for
// a keyframe: ten 300 ms apart after two silent seconds, then one a second;
// every second while the reference chain is broken. Pure, on the caller's clock.
class KeyframeNeed {
 public:
  using Clock = std::chrono::steady_clock;
  struct Request {
    bool urgent = false;  // flush at once
  };
  // A connection opened.
  void connected(Clock::time_point now, std::uint64_t frames, std::uint64_t resets);
  // One tick of the timer; a request, or none when the picture is healthy.
  std::optional<Request> tick(Clock::time_point now, std::uint64_t frames, std::uint64_t resets, bool broken);
  std::chrono::milliseconds period() const { return period_; }
  // The timer is to be re-created with `period()` from now on.
  bool period_changed() { return std::exchange(restart_timer_, false); }

 private:
  std::uint64_t last_frames_ = 0;
  Clock::time_point last_change_{};
  std::uint64_t last_resets_ = 0;
  std::uint32_t request_count_ = 0;
  bool was_broken_ = false;
  std::chrono::milliseconds period_{300};
  bool restart_timer_ = false;
};

}  // namespace corvix::viewer::session
