// What the agent does without a word: whether the capture sees the screen,
// which output shows the most, and the whole road from capture to H.264 on it.
#pragma once

#include <cstdint>
#include <ostream>

#include "base/result.h"
#include "diagnose/session_lines.h"

namespace quenlo::diagnose {

zembrik::Status run_capture_probe(const SessionFacts& session, std::ostream& out);

// Step ③: capture, CPU conversion and encoding of the output, per stage, with
// the NAL units of the stream it writes to "_proto_out.h264".
zembrik::Status end_to_end_test(std::uint32_t output_index, std::uint32_t width, std::uint32_t height,
                                std::ostream& out);

}  // namespace quenlo::diagnose
