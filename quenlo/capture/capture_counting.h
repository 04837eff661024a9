// The agent's capture progress that its heartbeat reports: one count per
// desktop acquisition.
#pragma once

#include "capture/output_source.h"
#include "service/agent_pipe_client.h"

namespace quenlo::cap {

// frames for a picture with new content, empty for an empty frame, timeouts
// for a time-out, lost for any failure.
void count_acquisition(service::CaptureCounters& counters, const AcquireOutcome& outcome);

}  // namespace quenlo::cap
