// The desktop as a capture sees it: a source that opens captures of its
// outputs, and an open capture of one output that hands out its pictures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "capture/captured_picture.h"

namespace quenlo::cap {

struct ModeSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ModeSize&) const = default;
};

// What one acquire of an open capture gives besides a picture.
struct FrameTimeout {};
// The capture no longer works (the display went away, the screen changed, the
// server refused a request) and has to be opened again.
struct OutputLost {
  std::string reason;
};
using AcquireOutcome = std::variant<CapturedPicture, FrameTimeout, OutputLost, zembrik::Error>;

// The pointer's image as the display keeps it: `width` × `height` pixels of
// 0xAARRGGBB with premultiplied alpha, rows without padding. `pixels` may be
// shorter than the image when the display sent less.
struct PointerImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t hotspot_x = 0;
  std::int32_t hotspot_y = 0;
  std::vector<std::uint32_t> pixels;
};

class PointerShapeSource {
 public:
  virtual ~PointerShapeSource() = default;
  // The pointer's current image.
  virtual zembrik::Result<PointerImage> pointer_shape() = 0;
};

class OutputCapture : public PointerShapeSource {
 public:
  // The size of the pictures this capture hands out.
  virtual ModeSize mode() const = 0;
  // Waits up to `timeout_ms` for something new: a picture with new content, an
  // empty frame (only the pointer moved or changed shape), or one of the other
  // outcomes. The first acquire after opening always gives a whole picture.
  virtual AcquireOutcome acquire_next_frame(std::uint32_t timeout_ms) = 0;
};

class OutputSource {
 public:
  virtual ~OutputSource() = default;
  // Opens a capture of the output of that index. An error of kind not_found
  // means the output is not there (trying again does not help); any other
  // error may pass.
  virtual zembrik::Result<std::unique_ptr<OutputCapture>> open_output(std::uint32_t output_index) = 0;
};

}  // namespace quenlo::cap
