// The time that the capture's healing waits on: the steady clock, or a stand-in.
#pragma once

#include <chrono>

namespace quenlo::cap {

class HealClock {
 public:
  virtual ~HealClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::milliseconds wait) = 0;
};

// The steady clock, sleeping on the calling thread.
HealClock& steady_heal_clock();

}  // namespace quenlo::cap
