#include "encode/encoder_candidates.h"

#include "encode/av_encoder.h"

namespace quenlo::enc {

std::vector<EncoderCandidate> software_candidates(desk_protocol::VideoCodec codec) {
  static const EncoderCandidate kRegistry[] = {
      {"x264 H.264 Encoder (libavcodec libx264)", false, desk_protocol::VideoCodec::h264, "libx264"},
      {"OpenH264 Encoder (libavcodec libopenh264)", false, desk_protocol::VideoCodec::h264, "libopenh264"},
      {"x265 HEVC Encoder (libavcodec libx265)", false, desk_protocol::VideoCodec::hevc, "libx265"},
  };
  std::vector<EncoderCandidate> present;
  for (const EncoderCandidate& candidate : kRegistry) {
    if (candidate.codec == codec && av_encoder_present(candidate.encoder)) present.push_back(candidate);
  }
  return present;
}

}  // namespace quenlo::enc
