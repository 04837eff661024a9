// What the desktop capture hands out: one picture of the captured output with
// the pointer as it stood, and the pointer's shape kept across pictures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quenlo::cap {

// Media time: 100-nanosecond units; a frame at 30 per second lasts 333,333.
using MediaTime = std::int64_t;

// A rectangle in desktop (or picture) pixels: left and top inclusive, right
// and bottom exclusive.
struct DesktopRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool empty() const { return left >= right || top >= bottom; }
  bool operator==(const DesktopRect&) const = default;
};

// Where the pointer's hotspot is, in desktop pixels (the root window's), and
// whether it lies on the captured output.
struct PointerPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool visible = false;
  bool operator==(const PointerPosition&) const = default;
};

// One picture of the output: `height` rows of `width` pixels, 4 bytes each in
// the order blue, green, red, alpha, rows `stride` bytes apart. The screen has
// no alpha: the fourth byte is whatever the server leaves there (0 on a
// 24-bit screen). The pixels belong to the capture and stay valid until its
// next acquire or rebuild.
struct CapturedPicture {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  // When the picture was read, on the monotonic clock; 0 for an empty frame.
  MediaTime present_time = 0;
  PointerPosition pointer;
  // The pointer's shape changed since the previous frame (read_cursor_shape
  // fetches it).
  bool shape_changed = false;
  // Nothing new on the output: the pixels are the previous picture.
  bool empty = false;
  // What changed since the previous picture, in picture pixels, when the
  // capture knows it (`changed_known`); valid as long as the pixels.
  std::span<const DesktopRect> changed;
  bool changed_known = false;
};

// The forms a pointer shape takes, numbered as its shape types are counted:
// two colours with transparent parts, colours with alpha, and colours that are
// either opaque or transparent.
enum class CursorForm : std::uint8_t { monochrome = 1, colour = 2, masked_colour = 4 };

// The pointer's shape and position as a session last saw them. The shape is
// replaced only when its pixels really change.
struct CursorShapeState {
  // `width` × `height` pixels of blue, green, red and straight alpha, rows top
  // to bottom without padding; none before the first shape.
  std::optional<std::vector<std::uint8_t>> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t hotspot_x = 0;
  std::int32_t hotspot_y = 0;
  std::int32_t pointer_x = 0;
  std::int32_t pointer_y = 0;
  std::uint64_t shape_changes = 0;
  // Shapes read, indexed by CursorForm's value.
  std::array<std::uint64_t, 8> type_counts{};
  // Failed reads and shapes that could not be taken, together.
  std::uint64_t failures = 0;
  bool visible = false;
  bool first_shape_logged = false;
};

}  // namespace quenlo::cap
