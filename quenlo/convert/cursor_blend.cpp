#include "convert/cursor_blend.h"

#include <algorithm>

namespace quenlo::convert {

std::optional<std::string_view> blend_cursor(const BgraCanvas& picture, const std::optional<CursorRect>& rect,
                                             const CursorImage& cursor) {
  if (!rect) return "头几帧还没有光标位置（鼠标一动就有）";
  if (cursor.pixels.empty() || cursor.width == 0 || cursor.height == 0) return "还没有光标形状";
  const std::int64_t cx0 = std::max<std::int64_t>(rect->x0, 0);
  const std::int64_t cy0 = std::max<std::int64_t>(rect->y0, 0);
  const std::int64_t cx1 = std::min<std::int64_t>(rect->x1, picture.width);
  const std::int64_t cy1 = std::min<std::int64_t>(rect->y1, picture.height);
  if (cx1 - cx0 <= 0 || cy1 - cy0 <= 0) return "光标整个在画面外";
  for (std::int64_t r = 0; r < cy1 - cy0; ++r) {
    std::uint8_t* row = picture.pixels.data() + static_cast<std::size_t>(cy0 + r) * picture.stride;
    for (std::int64_t c = 0; c < cx1 - cx0; ++c) {
      const std::uint64_t index = std::uint64_t{cursor.width} * static_cast<std::uint64_t>(cy0 - rect->y0 + r) +
                                  static_cast<std::uint64_t>(cx0 - rect->x0 + c);
      if (4 * index + 3 >= cursor.pixels.size()) continue;
      const std::uint8_t* source = cursor.pixels.data() + 4 * index;
      std::uint8_t* target = row + static_cast<std::size_t>(cx0 + c) * 4;
      const unsigned alpha = source[3];
      if (alpha == 0) continue;
      if (alpha == 255) {
        std::copy(source, source + 4, target);
        continue;
      }
      for (int k = 0; k < 3; ++k) {
        target[k] = static_cast<std::uint8_t>((source[k] * alpha + target[k] * (255 - alpha) + 127) / 255);
      }
      target[3] = 255;
    }
  }
  return std::nullopt;
}

}  // namespace quenlo::convert
