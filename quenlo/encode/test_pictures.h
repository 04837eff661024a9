// The synthetic pictures of the encoder diagnostics.
#pragma once

#include <cstdint>
#include <vector>

namespace quenlo::enc {

// NV12: every luma row the ramp x × 255 / width, every chroma byte 128.
std::vector<std::uint8_t> synthetic_nv12_frame(std::uint32_t width, std::uint32_t height);

// B8G8R8A8 picture `index`: blue (4 × index + x) mod 256, green 2 × y mod 256,
// red 128, alpha 255.
std::vector<std::uint8_t> synthetic_argb_frame(std::uint32_t width, std::uint32_t height, std::uint32_t index);

}  // namespace quenlo::enc
