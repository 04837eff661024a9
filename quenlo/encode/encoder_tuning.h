// The initial tuning of a software encoder: the low-latency rate control,
// GOP and quality settings, from the agent's encoder settings.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quenlo::enc {

struct EncoderTuning {
  std::uint32_t fps = 30;
  std::uint32_t bitrate = 3'000'000;      // bits per second
  std::uint32_t gop_seconds = 20;
  std::optional<std::uint32_t> quality;   // 0 (fastest) .. 100 (best); none: 0
  std::optional<std::uint32_t> qp;        // 1..51: constant quantiser instead of the bitrate

  std::uint32_t frames_per_second() const { return fps == 0 ? 1 : fps; }
  // max(fps, 1) × GOP seconds, saturating.
  std::uint32_t gop_frames() const;
  // Peak-constrained: the mean × 3 / 2, as unsigned 32-bit.
  std::uint32_t max_bitrate() const { return static_cast<std::uint32_t>(std::uint64_t{bitrate} * 3 / 2); }
  // Two pictures' worth of bits.
  std::uint32_t buffer_bits() const { return (bitrate / frames_per_second()) * 2; }
  // Without a setting the fastest end: libx264 keeps 1080p at 60 pictures a
  // second only with its fastest preset.
  std::uint32_t quality_value() const { return quality.value_or(0); }
};

// The tuning from `_proto_enc.txt` (GOP, quality, QP) for this rate.
EncoderTuning tuning_from_settings(std::uint32_t fps, std::uint32_t bitrate);

// x264/x265 speed preset for a quality-vs-speed value: real-time presets only.
std::string_view preset_for_quality(std::uint32_t quality);

using TuneLog = std::function<void(std::string_view)>;

// "[tune] {label} = {value} ✓" or "[tune] {label} 设置失败（想要 {value}）：{reason}".
std::string tune_line(std::string_view label, std::uint64_t value, const std::string* failure);

}  // namespace quenlo::enc
