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
  // The session's own counters (the decoder's are in DecodeStats).
  std::atomic<std::uint64_t> idrs{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> dupes{0};
  std::atomic<std::uint64_t> deepDupes{0};
  std::atomic<std::uint64_t> feed_full_waits{0};
  std::atomic<std::uint64_t> feed_give_ups{0};
  std::atomic<std::uint64_t> caps{0};
  std::atomic<std::uint64_t> quality{0};
  std::atomic<std::uint64_t> area_cmds{0};
  std::atomic<std::uint64_t> cmds{0};
  std::atomic<std::uint64_t> curPoses{0};
  std::atomic<std::uint64_t> curShapes{0};
  // The size of the latest valid sequence parameter set.
  std::atomic<std::uint32_t> res_width{0};
  std::atomic<std::uint32_t> res_height{0};
  // 0 relay, 1 direct IPv4 hole-punched, 2 direct IPv6.
  std::atomic<std::uint8_t> leg{0};
  std::atomic<std::uint32_t> agent_build{0};
};

}  // namespace corvix::viewer
