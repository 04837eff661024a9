// The largest picture a decoder accepts, checked before anything is allocated.
#pragma once

#include <cstdint>

namespace zembrik::media {

// Both sides and their product are compared in 64 bits, so no size can wrap
// past the check.
struct PictureBudget {
  std::uint32_t max_width = 16384;
  std::uint32_t max_height = 16384;
  std::uint64_t max_pixels = 8192ull * 8192;
};

constexpr bool fits_budget(const PictureBudget& budget, std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= budget.max_width && height <= budget.max_height &&
         width * height <= budget.max_pixels;
}

}  // namespace zembrik::media
