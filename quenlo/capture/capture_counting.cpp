#include "capture/capture_counting.h"

namespace quenlo::cap {

void count_acquisition(service::CaptureCounters& counters, const AcquireOutcome& outcome) {
  if (const auto* picture = std::get_if<CapturedPicture>(&outcome))
    (picture->empty ? counters.empty : counters.frames).fetch_add(1);
  else if (std::holds_alternative<FrameTimeout>(outcome))
    counters.timeouts.fetch_add(1);
  else
    counters.lost.fetch_add(1);
}

}  // namespace quenlo::cap
