// Choosing and opening the agent's encoder: Quick Sync through the VPL
// runtime first, else the software candidates in order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "base/result.h"
#include "encode/encoder_tuning.h"
#include "encode/video_encoder.h"
#include "encode/vpl_runtime.h"

namespace quenlo::enc {

struct EncoderRequest {
  desk_protocol::VideoCodec codec = desk_protocol::VideoCodec::h264;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 30;
  std::uint32_t bitrate = 0;  // bits per second
  // Only candidates whose name contains it; any filter, an empty one too,
  // skips Quick Sync.
  std::optional<std::string> filter;
};

struct EncoderPlaces {
  std::ostream& out;           // the selection's report
  TuneLog tune_log;            // the "[tune]" lines
  std::string vpl_library = kVplLibrary;
  // Reads GOP, quality and QP for a rate; the agent's settings file by default.
  std::function<EncoderTuning(std::uint32_t fps, std::uint32_t bitrate)> tuning = tuning_from_settings;
};

// Whether PROTO_NO_QSV is set (to anything, empty too).
bool quick_sync_disabled();

zembrik::Result<VideoEncoder> open_encoder(const EncoderRequest& request, const EncoderPlaces& places);

}  // namespace quenlo::enc
