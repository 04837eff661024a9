// The relation between the captured picture and desktop coordinates: one
// process-wide mapping, installed each time a capture of an output opens and
// read by the pointer, cursor and geometry code from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "capture/captured_picture.h"

namespace quenlo::cap {

struct OutputMapping {
  const char* source = "";  // how the rectangle was found (one of four texts)
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t virtual_left = 0;
  std::int32_t virtual_top = 0;
  std::int32_t virtual_width = 0;
  std::int32_t virtual_height = 0;
  std::int32_t picture_width = 0;
  std::int32_t picture_height = 0;
};

// How the reported coordinates count.
enum class CoordinateSpace : std::uint8_t { physical_pixels = 1, undeclared = 2 };

struct MappedPoint {
  std::int32_t desktop_x = 0;
  std::int32_t desktop_y = 0;
  std::int32_t absolute_x = 0;  // 0..65535 across the virtual desktop
  std::int32_t absolute_y = 0;
  bool operator==(const MappedPoint&) const = default;
};

// desktop_to_frame's answers besides a point.
struct NoMapping {};
struct OutsideOutput {};
struct FramePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const FramePoint&) const = default;
};
using FrameLocation = std::variant<NoMapping, OutsideOutput, FramePoint>;

// Declares the coordinate space. X11 counts device pixels everywhere, so the
// agent's coordinates are physical pixels from the start.
void enable_per_monitor_dpi();
CoordinateSpace coordinate_space();

// The mapping for a picture of the given size. `desktop` is the virtual
// desktop (the root window); `monitor` the output's monitor rectangle and
// `captured` the rectangle the capture reads, when known; the later of them
// that is not empty wins. May replace the process-wide aspect-ratio note.
OutputMapping compute_output_mapping(const DesktopRect& desktop, const std::optional<DesktopRect>& monitor,
                                     const std::optional<DesktopRect>& captured, std::int32_t picture_width,
                                     std::int32_t picture_height);

// The one-line text the caller logs.
std::string describe_output_mapping(const OutputMapping& mapping);

void install_output_mapping(const OutputMapping& mapping);
std::optional<OutputMapping> current_output_mapping();

// A desktop point as a picture point of the installed mapping.
FrameLocation desktop_to_frame(std::int32_t x, std::int32_t y);

// A point given as 0..65535 across the captured output, in desktop pixels;
// 65535 is the output's last column or row.
std::optional<MappedPoint> normalized_to_desktop(std::uint16_t a, std::uint16_t b);

}  // namespace quenlo::cap
