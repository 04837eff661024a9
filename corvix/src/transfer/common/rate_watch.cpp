#include "transfer/common/rate_watch.h"

#include <string>

namespace corvix::transfer {

Status RateWatch::check() {
  if (waited_ < rate_.window) return {};
  const std::uint64_t moved = moved_;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited_).count();
  waited_ = {};
  moved_ = 0;
  if (moved >= rate_.min_bytes) return {};
  return Error{"the server is too slow: " + std::to_string(moved) + " bytes in " + std::to_string(seconds) +
                   " s of waiting, at least " + std::to_string(rate_.min_bytes) + " expected",
               ErrorKind::timed_out};
}

}  // namespace corvix::transfer
