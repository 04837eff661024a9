// What the waiting screen, the title and the periodic readings are made of,
// gathered from the window's parts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "window/cursor_sync.h"
#include "window/input_capture.h"
#include "window/notices.h"
#include "window/overlay.h"
#include "window/presentation.h"
#include "window/readings.h"
#include "window/title.h"
#include "window/viewer_window.h"

namespace corvix::viewer {

struct WindowParts {
  const ViewerWindowLinks& links;
  const InputCapture& input;
  const CursorSync& cursor;
  const Notices& notices;
  std::pair<std::uint32_t, std::uint32_t> remote_size;  // (0, 0) until known
};

OverlayFacts overlay_facts(const WindowParts& parts, const Presentation& presentation, Clock::time_point now);
TitleFacts title_facts(const WindowParts& parts, const Presentation& presentation, const std::string& base_title);
// Takes the presenter's counters of the period.
ReadingFacts reading_facts(const WindowParts& parts, Presentation& presentation, const TickCounters& ticks,
                           std::uint64_t slow_ticks, bool paint_wanted, Clock::time_point now);

}  // namespace corvix::viewer
