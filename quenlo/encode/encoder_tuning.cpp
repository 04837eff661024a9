#include "encode/encoder_tuning.h"

#include <limits>

#include "support/settings_file.h"

namespace quenlo::enc {

std::uint32_t EncoderTuning::gop_frames() const {
  const std::uint64_t frames = std::uint64_t{frames_per_second()} * gop_seconds;
  return frames > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(frames);
}

EncoderTuning tuning_from_settings(std::uint32_t fps, std::uint32_t bitrate) {
  support::EncoderSettings& settings = support::encoder_settings();
  EncoderTuning tuning;
  tuning.fps = fps;
  tuning.bitrate = bitrate;
  tuning.gop_seconds = settings.rate().gop_seconds;
  tuning.quality = settings.qvs();
  tuning.qp = settings.qp();
  return tuning;
}

std::string_view preset_for_quality(std::uint32_t quality) {
  if (quality < 34) return "ultrafast";
  if (quality < 67) return "superfast";
  return "veryfast";
}

std::string tune_line(std::string_view label, std::uint64_t value, const std::string* failure) {
  if (failure == nullptr) return "[tune] " + std::string(label) + " = " + std::to_string(value) + " ✓";
  return "[tune] " + std::string(label) + " 设置失败（想要 " + std::to_string(value) + "）：" + *failure;
}

}  // namespace quenlo::enc
