// The least progress a peer must make while we wait on it: over every window
// of time spent waiting on it, at least `min_bytes` moved either way. A peer
// that drips a byte a second never trips an idle limit; this ends it, while a
// large transfer that keeps moving is never cut short, and time spent away
// from the peer (a local write, the user's speed limit) does not count.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "core/base.h"

namespace corvix::transfer {

struct MinRate {
  std::chrono::milliseconds window;
  std::uint64_t min_bytes;
};

// 512 bytes a minute: a request and its answer carry tens of bytes, so even a
// two-second round trip moves ten times that; a drip of a byte a second does not.
inline constexpr MinRate kPeerMinRate{std::chrono::seconds(60), 512};

class RateWatch {
 public:
  explicit RateWatch(MinRate rate = kPeerMinRate) : rate_(rate) {}

  // A new rate starts a new window.
  void set_rate(MinRate rate) {
    rate_ = rate;
    waited_ = {};
    moved_ = 0;
  }
  // Progress the peer made: bytes it sent, or bytes it took and confirmed.
  void moved(std::uint64_t bytes) { moved_ += bytes; }
  void waited(std::chrono::steady_clock::duration time) { waited_ += time; }
  // Fails once a whole window of waiting moved too little; a window that
  // moved enough starts the next one.
  Status check();

 private:
  MinRate rate_;
  std::chrono::steady_clock::duration waited_{};
  std::uint64_t moved_ = 0;
};

}  // namespace corvix::transfer
