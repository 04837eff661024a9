// A rectangle on a screen or in a window, in pixels.
#pragma once

#include <cstdint>

namespace platform {

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  bool operator==(const Rect&) const = default;
};

}  // namespace platform
