// Numbers as the capture's printed lines show them.
#pragma once

#include <cstdio>
#include <string>

namespace quenlo::cap {

// `value` with `decimals` places, right-aligned in at least `width` characters.
inline std::string fixed_text(double value, int decimals, int width = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%*.*f", width, decimals, value);
  return buffer;
}

}  // namespace quenlo::cap
