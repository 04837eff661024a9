// The encoder diagnostics of the agent's command line: which encoder really
// works here, how fast, and a reference file written by the platform's own
// muxing path. Each prints its report and changes no setting.
#pragma once

#include <cstdint>
#include <ostream>

#include "base/result.h"
#include "encode/open_encoder.h"

namespace quenlo::enc {

// "enc-why": Quick Sync's probe, then every candidate made to encode one picture.
zembrik::Status explain_encoders(std::uint32_t width, std::uint32_t height, const EncoderPlaces& places);
// "probe": the Quick Sync instances among the candidates.
zembrik::Status encoder_matrix(std::uint32_t width, std::uint32_t height, const EncoderPlaces& places);
// "info": every distinct candidate through the encoder choice; counts the
// ones that really put out a picture.
zembrik::Status encoder_census(std::uint32_t width, std::uint32_t height, const EncoderPlaces& places);
// "selftest": four sizes, 20 pictures each, through the encoder choice.
zembrik::Status encoder_selftest(const EncoderPlaces& places);
// "var": the input-sample trials of the platform's own software transform,
// where this system has one by that name.
zembrik::Status input_sample_matrix(const EncoderPlaces& places);
// "sink": 30 pictures into "_proto_ref.mp4" in the current folder.
zembrik::Status sinkwriter_reference_test(std::uint32_t width, std::uint32_t height, std::ostream& out);

}  // namespace quenlo::enc
