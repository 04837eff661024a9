// What wakes the window thread for a tick: the pump signal of the decoder and
// the session, the 16 ms presentation timer and the 500 ms title timer, beside
// the X connection's own events.
#pragma once

#include <chrono>
#include <memory>

#include "base/result.h"
#include "window/pump_signal.h"

namespace corvix::viewer {

struct Wake {
  bool pumped = false;  // by the pump signal
  bool timed = false;   // by either timer
};

class TickWakes {
 public:
  static constexpr std::chrono::milliseconds kPumpPeriod{16};
  static constexpr std::chrono::milliseconds kTitlePeriod{500};

  // Starts both timers and logs whether the presentation timer runs.
  explicit TickWakes(std::shared_ptr<PumpSignal> pump);
  ~TickWakes();
  TickWakes(const TickWakes&) = delete;
  TickWakes& operator=(const TickWakes&) = delete;

  // Waits for the X connection `x_fd` or a wake, at most a second, unless
  // `events_queued`; then takes every wake that came.
  zembrik::Result<Wake> wait(int x_fd, bool events_queued);

 private:
  std::shared_ptr<PumpSignal> pump_;
  int pump_timer_ = -1;
  int title_timer_ = -1;
};

}  // namespace corvix::viewer
