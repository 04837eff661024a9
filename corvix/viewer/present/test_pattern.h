// A stand-in for the decoder while the window is tested on its own: four
// vertical bars (white, red, green, blue) as NV12, 30 times a second.
#pragma once

#include <cstdint>
#include <memory>

#include "present/frame_queue.h"
#include "viewer_stats.h"
#include "window/pump_signal.h"

namespace corvix::viewer {

// BT.601 limited-range bars; width and height even.
Nv12Picture make_test_pattern(std::uint32_t width, std::uint32_t height);

// Feeds the pattern into `frames` from a thread of its own until the queue
// closes; every picture counts as decoded and is followed by a wake of the window.
void start_test_pattern_source(std::shared_ptr<FrameQueue> frames, std::shared_ptr<PumpSignal> pump,
                               std::shared_ptr<ViewerStats> stats, std::uint32_t width, std::uint32_t height);

}  // namespace corvix::viewer
