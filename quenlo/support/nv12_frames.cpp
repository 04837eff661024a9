#include "support/nv12_frames.h"

#include <cmath>

namespace quenlo::support {

std::vector<const std::vector<std::uint8_t>*> plausible_nv12_frames(const std::vector<std::vector<std::uint8_t>>& buffers,
                                                                    std::size_t row_step, double expected) {
  std::vector<const std::vector<std::uint8_t>*> kept;
  if (row_step == 0 || expected <= 0) return kept;
  for (const auto& buffer : buffers)
    if (buffer.size() % row_step == 0 && std::abs(static_cast<double>(buffer.size()) / expected - 1.0) < 0.05)
      kept.push_back(&buffer);
  return kept;
}

}  // namespace quenlo::support
