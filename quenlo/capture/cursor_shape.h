// The pointer's shape as a plain BGRA image with straight alpha, taken into a
// session's CursorShapeState only when it really changed.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "base/result.h"
#include "capture/captured_picture.h"
#include "capture/output_source.h"

namespace quenlo::cap {

// Largest shape taken, in pixels.
constexpr std::uint32_t kLongestCursorWidth = 256;
constexpr std::uint32_t kLongestCursorHeight = 512;

// Which form an image takes: only transparent, opaque black and opaque white
// pixels is monochrome; only transparent and opaque pixels is masked colour;
// anything else is colour.
CursorForm cursor_form_of(const PointerImage& image);

// The image as `width` × `height` pixels of blue, green, red and straight
// alpha; pixels the display did not send stay transparent.
std::vector<std::uint8_t> straight_bgra(const PointerImage& image);

// Updates the state from a frame: position and visibility always; the shape
// when the frame says it changed and the new one differs from the stored one
// (then true). Failures and shapes over the size limit leave the stored shape
// and count in `failures`; the first three of them are printed to `out`.
bool read_cursor_shape(CursorShapeState& state, PointerShapeSource& source, const CapturedPicture& frame,
                       std::ostream& out);

}  // namespace quenlo::cap
