// The one process-wide transfer pace: a token bucket holding at most one
// second's budget, refilled continuously at the limit (bytes per second, 0 for
// none). An amount above the limit is taken in parts of at most the limit, so
// every call ends after about amount / limit seconds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace corvix::transfer {

class TransferRateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  struct Timing {
    std::function<Clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
  };

  TransferRateLimiter();
  explicit TransferRateLimiter(Timing timing);

  // The process's limiter, created on first use.
  static TransferRateLimiter& process();

  void set_limit(std::uint64_t bytes_per_second) { limit_.store(bytes_per_second, std::memory_order_relaxed); }
  std::uint64_t limit() const { return limit_.load(std::memory_order_relaxed); }

  // Returns once the bucket allows `amount` more bytes, which the caller has already moved.
  void throttle(std::uint64_t amount);

 private:
  void take(double need, double rate);

  Timing timing_;
  std::atomic<std::uint64_t> limit_{0};
  std::mutex bucket_;
  double tokens_ = 0.0;
  Clock::time_point last_refill_;
};

}  // namespace corvix::transfer
