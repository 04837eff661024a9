// B8G8R8A8 <-> NV12 in ITU-R BT.601 limited range (luma 16..235, chroma
// 16..240), integer arithmetic. NV12 here: the luma plane, width bytes a row,
// then height / 2 rows of interleaved U and V, one pair per 2 × 2 block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quenlo::convert {

// A B8G8R8A8 picture that the caller owns: height rows of width pixels, row i
// beginning at byte i × stride.
struct BgraView {
  std::span<const std::uint8_t> pixels;
  std::size_t stride = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The same conversion, done by plain code or by AVX2 code; both give the same
// bytes.
enum class ConversionKernel { scalar, avx2 };

// AVX2 where the processor has it, else the plain code.
ConversionKernel fastest_kernel();
std::string_view kernel_name(ConversionKernel kernel);

// Width and height must be even; the view must hold the picture it states.
zembrik::Result<std::vector<std::uint8_t>> bgra_to_nv12(const BgraView& picture,
                                                        ConversionKernel kernel = fastest_kernel());
// The same into `nv12`, which holds exactly width × height × 3 / 2 bytes.
zembrik::Status bgra_to_nv12_into(const BgraView& picture, std::span<std::uint8_t> nv12,
                                  ConversionKernel kernel = fastest_kernel());
// Only the rows from `first_row` up to `end_row` (both even, within the
// picture) into their place in `nv12`, which holds the whole picture.
zembrik::Status bgra_rows_to_nv12(const BgraView& picture, std::span<std::uint8_t> nv12, std::uint32_t first_row,
                                  std::uint32_t end_row, ConversionKernel kernel = fastest_kernel());

// B8G8R8A8 rows of 4 × width bytes, alpha 255. Luma rows are width bytes
// apart; the chroma plane begins at byte width × chroma_row (chroma_row >=
// height: a decoder's padded height).
zembrik::Result<std::vector<std::uint8_t>> nv12_to_bgra(std::span<const std::uint8_t> nv12, std::uint32_t width,
                                                        std::uint32_t height, std::uint32_t chroma_row);

}  // namespace quenlo::convert
