// The software encoders the agent can choose, in order of preference.
#pragma once

#include <string>
#include <vector>

#include "encode/video_encoder.h"

namespace quenlo::enc {

struct EncoderCandidate {
  std::string name;     // display name; the name filters match against it
  bool is_hardware = false;
  desk_protocol::VideoCodec codec = desk_protocol::VideoCodec::h264;
  std::string encoder;  // libavcodec's encoder name
};

// The candidates for a codec that this libavcodec has, in preference order:
// H.264 from libx264, then libopenh264; HEVC from libx265.
std::vector<EncoderCandidate> software_candidates(desk_protocol::VideoCodec codec);

// The H.264 candidates: the list the encoder diagnostics walk.
inline std::vector<EncoderCandidate> enumerate_h264_encoders() {
  return software_candidates(desk_protocol::VideoCodec::h264);
}

}  // namespace quenlo::enc
