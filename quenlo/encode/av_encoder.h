// The software back-end: an encoder of libavcodec (libx264, libx265) tuned
// for low latency: no B-pictures, no look-ahead, zero-latency tuning, every
// picture's output at once.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "encode/encoder_tuning.h"
#include "encode/video_encoder.h"

namespace quenlo::enc {

struct AvEncoderSpec {
  std::string encoder;  // libavcodec's name, e.g. "libx264"
  desk_protocol::VideoCodec codec = desk_protocol::VideoCodec::h264;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  EncoderTuning tuning;
};

// Opens and tunes the encoder; each setting is reported through `log` as a
// "[tune]" line.
zembrik::Result<std::unique_ptr<EncoderBackend>> open_av_encoder(const AvEncoderSpec& spec, const TuneLog& log);

// Whether this libavcodec has an encoder of that name.
bool av_encoder_present(const std::string& encoder);

}  // namespace quenlo::enc
