// Row-pair kernels of the BGRA -> NV12 conversion (internal to the module).
#pragma once

#include <cstdint>

namespace quenlo::convert::kernels {

// Two picture rows (top, bottom) of `width` pixels (even) into two luma rows
// and one interleaved chroma row.
struct RowPair {
  const std::uint8_t* top;
  const std::uint8_t* bottom;
  std::uint8_t* luma_top;
  std::uint8_t* luma_bottom;
  std::uint8_t* chroma;
  std::uint32_t width;
};

void convert_row_pair_scalar(const RowPair& rows, std::uint32_t from_column);
// Handles whole groups of 32 pixels, then the rest with the scalar kernel.
void convert_row_pair_avx2(const RowPair& rows);

}  // namespace quenlo::convert::kernels
