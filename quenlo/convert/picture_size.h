// Byte budgets of pictures, computed in 64 bits and checked before anything
// is allocated for them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result.h"

namespace quenlo::convert {

// The largest side of a picture we convert or encode.
inline constexpr std::uint32_t kMaxPictureSide = 16384;

// width × height × 3 / 2: an NV12 picture without row padding.
zembrik::Result<std::size_t> nv12_length(std::uint32_t width, std::uint32_t height);
// width × height × 4: a B8G8R8A8 picture without row padding.
zembrik::Result<std::size_t> bgra_length(std::uint32_t width, std::uint32_t height);

}  // namespace quenlo::convert
