// "info": one report on whether this machine can be captured and encoded at
// all: system, processor, memory, the X display and its outputs, a capture
// trial on each output, and the census of H.264 encoders.
#pragma once

#include <ostream>

#include "base/result.h"
#include "diagnose/session_lines.h"

namespace quenlo::diagnose {

zembrik::Status machine_profile(const SessionFacts& session, std::ostream& out);

}  // namespace quenlo::diagnose
