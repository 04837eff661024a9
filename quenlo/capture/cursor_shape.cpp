#include "capture/cursor_shape.h"

#include <algorithm>
#include <ostream>

namespace quenlo::cap {

namespace {

constexpr std::uint64_t kPrintedFailures = 3;

std::uint32_t alpha_of(std::uint32_t argb) { return argb >> 24; }

}  // namespace

CursorForm cursor_form_of(const PointerImage& image) {
  bool two_colours = true;
  for (const std::uint32_t p : image.pixels) {
    const std::uint32_t a = alpha_of(p);
    if (a != 0 && a != 0xFF) return CursorForm::colour;
    if (p != 0 && p != 0xFF000000u && p != 0xFFFFFFFFu) two_colours = false;
  }
  return two_colours ? CursorForm::monochrome : CursorForm::masked_colour;
}

std::vector<std::uint8_t> straight_bgra(const PointerImage& image) {
  const std::uint64_t count = std::uint64_t{image.width} * image.height;
  std::vector<std::uint8_t> out(count * 4, 0);
  const std::uint64_t sent = std::min<std::uint64_t>(count, image.pixels.size());
  for (std::uint64_t i = 0; i < sent; ++i) {
    const std::uint32_t p = image.pixels[i];
    const std::uint32_t a = alpha_of(p);
    if (a == 0) continue;
    // The display keeps colours multiplied by alpha; undo it, rounding.
    const auto channel = [a](std::uint32_t c) {
      return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
    };
    out[4 * i + 0] = channel(p & 0xFF);
    out[4 * i + 1] = channel((p >> 8) & 0xFF);
    out[4 * i + 2] = channel((p >> 16) & 0xFF);
    out[4 * i + 3] = static_cast<std::uint8_t>(a);
  }
  return out;
}

bool read_cursor_shape(CursorShapeState& state, PointerShapeSource& source, const CapturedPicture& frame,
                       std::ostream& out) {
  state.pointer_x = frame.pointer.x;
  state.pointer_y = frame.pointer.y;
  state.visible = frame.pointer.visible;
  if (!frame.shape_changed) return false;

  auto fetched = source.pointer_shape();
  if (!fetched) {
    if (++state.failures <= kPrintedFailures) out << "  [cursor] GetFramePointerShape 失败：" << fetched.error() << "\n";
    return false;
  }
  const PointerImage& image = fetched.value();
  const CursorForm form = cursor_form_of(image);
  ++state.type_counts[static_cast<std::size_t>(form)];

  if (image.width == 0 || image.height == 0 || image.width > kLongestCursorWidth ||
      image.height > kLongestCursorHeight) {
    if (++state.failures <= kPrintedFailures)
      out << "  [cursor] 形状解不出来 type=" << static_cast<int>(form) << " " << image.width << "x" << image.height
          << " pitch=" << std::uint64_t{image.width} * 4 << " got=" << image.pixels.size() * 4 << "\n";
    return false;
  }

  std::vector<std::uint8_t> pixels = straight_bgra(image);
  if (state.pixels && state.width == image.width && state.height == image.height && *state.pixels == pixels)
    return false;
  state.pixels = std::move(pixels);
  state.width = image.width;
  state.height = image.height;
  state.hotspot_x = image.hotspot_x;
  state.hotspot_y = image.hotspot_y;
  ++state.shape_changes;
  if (!state.first_shape_logged) {
    state.first_shape_logged = true;
    out << "  [cursor] 首个光标 " << state.width << "x" << state.height << " 热点 (" << state.hotspot_x << ","
        << state.hotspot_y << ")\n";
  }
  return true;
}

}  // namespace quenlo::cap
