#include "capture/heal_clock.h"

#include <thread>

namespace quenlo::cap {

namespace {

class SteadyHealClock final : public HealClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds wait) override { std::this_thread::sleep_for(wait); }
};

}  // namespace

HealClock& steady_heal_clock() {
  static SteadyHealClock clock;
  return clock;
}

}  // namespace quenlo::cap
