// Self-tests of the converter: that the cursor really lands in the picture,
// and how the converter compares with the plain reference conversion.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>

#include "base/result.h"
#include "convert/gpu_converter.h"

namespace quenlo::convert {

struct CursorSelftestResult {
  std::uint64_t min_x = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t min_y = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t max_x = 0;
  std::uint64_t max_y = 0;
  std::uint64_t inside_changed = 0;
  std::uint64_t inside_total = 0;
  std::uint64_t outside_changed = 0;
  std::uint64_t chroma_changed = 0;
  std::uint64_t baseline = 0;
  std::uint64_t big_changes = 0;
  std::uint8_t max_difference = 0;
};

// Converts the source with and without the cursor at `rect` (input pixels)
// through slot 0 and compares the two. None when the converter has no cursor
// picture or a step fails; the cursor position is left cleared.
std::optional<CursorSelftestResult> cursor_composite_selftest(GpuConverter& converter, const BgraView& source,
                                                              const CursorRect& rect);

// The "conv" diagnostic: times the converter against the plain reference on
// a test picture and prints how far their results differ.
zembrik::Status gpu_vs_cpu_conversion_test(std::uint32_t width, std::uint32_t height, std::ostream& out);

}  // namespace quenlo::convert
