// Telling decoded NV12 pictures of the expected size from other buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenlo::support {

// The buffers, in order, whose length is a whole number of `row_step` rows and
// within 5 % of `expected` bytes. A row step of 0 keeps none.
std::vector<const std::vector<std::uint8_t>*> plausible_nv12_frames(const std::vector<std::vector<std::uint8_t>>& buffers,
                                                                    std::size_t row_step, double expected);

}  // namespace quenlo::support
