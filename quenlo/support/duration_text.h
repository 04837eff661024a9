// Durations as the agent's diagnostics print them: "1.5s", "12.3456ms", "850ns".
#pragma once

#include <chrono>
#include <string>

namespace quenlo::support {

// The largest of s, ms and µs in which the duration is at least 1 (else ns):
// the whole number of that unit, then the rest as a fraction without trailing
// zeros (none when it is zero), then the unit.
std::string duration_text(std::chrono::nanoseconds duration);

}  // namespace quenlo::support
