// A stand-in for the decoder while the window is tested on its own: four
// vertical bars (white, red, green, blue) as NV12, 30 times a second.
#pragma once

#include <cstdint>
#include <memory>

#include "decode/decode_stats.h"
#include "decode/decoder_thread.h"
#include "media/yuv_picture.h"
#include "window/pump_signal.h"
#include "window/viewer_events.h"

namespace corvix::viewer {

// BT.601 limited-range bars; width and height even.
zembrik::media::YuvPicture make_test_pattern(std::uint32_t width, std::uint32_t height);

// Feeds the pattern into `frames` from a thread of its own until the window
// side is gone; every picture counts as decoded and is followed by a wake of
// the window.
void start_test_pattern_source(DecodedFrameSender frames, std::shared_ptr<PumpSignal> pump,
                               std::shared_ptr<DecodeStats> stats, std::uint32_t width, std::uint32_t height);

// The agent's pointer as the session would report it: a 16×16 arrow, opaque
// red inside a transparent square, with its hot point at the top-left corner,
// visible at (x, y) of a `space_width` × `space_height` capture.
CursorShape make_test_arrow();
void send_test_cursor(const ViewerEventLink& link, std::int32_t x, std::int32_t y, std::uint32_t space_width,
                      std::uint32_t space_height);

}  // namespace corvix::viewer
