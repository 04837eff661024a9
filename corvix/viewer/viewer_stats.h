// The viewer session's statistics: counters written by the session, the
// decoder and the window, read anywhere without a lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace corvix::viewer {

struct ViewerStats {
  std::atomic<std::uint64_t> aus{0};
  std::atomic<std::uint64_t> presented{0};
  std::atomic<std::uint64_t> btnDown{0};
  std::atomic<std::uint64_t> btnUp{0};
  std::atomic<std::uint64_t> keyreqs{0};
};

}  // namespace corvix::viewer
