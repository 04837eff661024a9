#include "transfer/common/rate_limiter.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace corvix::transfer {

namespace {

constexpr double kMaxSleepMs = 1000.0;

TransferRateLimiter::Timing real_timing() {
  return {[] { return TransferRateLimiter::Clock::now(); },
          [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }};
}

}  // namespace

TransferRateLimiter::TransferRateLimiter() : TransferRateLimiter(real_timing()) {}

TransferRateLimiter::TransferRateLimiter(Timing timing) : timing_(std::move(timing)), last_refill_(timing_.now()) {}

TransferRateLimiter& TransferRateLimiter::process() {
  static TransferRateLimiter limiter;
  return limiter;
}

void TransferRateLimiter::throttle(std::uint64_t amount) {
  const std::uint64_t limit = this->limit();
  if (amount == 0 || limit == 0) return;
  const auto rate = static_cast<double>(limit);
  // The bucket never holds more than the limit: a larger amount goes in parts.
  for (std::uint64_t left = amount; left > 0;) {
    const std::uint64_t part = std::min(left, limit);
    take(static_cast<double>(part), rate);
    left -= part;
  }
}

void TransferRateLimiter::take(double need, double rate) {
  for (;;) {
    double wait_ms = 0;
    {
      std::lock_guard lock(bucket_);
      const auto now = timing_.now();
      const double elapsed = now > last_refill_ ? std::chrono::duration<double>(now - last_refill_).count() : 0.0;
      const double available = std::min(tokens_ + elapsed * rate, rate);
      last_refill_ = now;
      if (available >= need) {
        tokens_ = available - need;
        return;
      }
      tokens_ = available;
      wait_ms = std::clamp(std::ceil((need - available) / rate * 1000.0), 1.0, kMaxSleepMs);
    }
    timing_.sleep(std::chrono::milliseconds(static_cast<long long>(wait_ms)));
  }
}

}  // namespace corvix::transfer
