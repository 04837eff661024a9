// The capture chain over time ("selfheal": self-healing capture with injected
// losses and empty frames) and how many buffers a late read needs ("ring").
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "base/result.h"

namespace quenlo::diagnose {

inline constexpr double kCaptureChainSeconds = 15.0;

zembrik::Status capture_chain_test(double seconds, std::uint64_t fault_interval, bool keep_empty, std::ostream& out);

// One row of the ring test: mode 0 holds the converter's output across frames,
// mode 1 copies it into a read-back ring in the same frame.
struct RingTrial {
  std::uint32_t mode = 0;
  std::uint64_t latency = 0;
  std::uint64_t depth = 0;
  std::uint64_t correct = 0;
  std::uint64_t total = 0;
  std::uint64_t later = 0;
};

// The smallest depth among the rows of that mode and latency that read every
// frame right, or `start` when none is smaller.
std::uint64_t min_matching_value(const std::vector<RingTrial>& rows, std::uint32_t mode, std::uint64_t latency,
                                 std::uint64_t start);

zembrik::Status nv12_ring_test(std::ostream& out);

}  // namespace quenlo::diagnose
