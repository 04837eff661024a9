// The encoder's quality-versus-speed value while a session runs (0 quality
// first .. 100 speed first): a 5-second ramp from measured encode times, an
// overload jump to speed first, and the viewer's quality presets.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "session/encode_sizing.h"
#include "session/idr_requests.h"

namespace quenlo::session {

// The encoder's run-time controls that this class moves.
class EncoderKnobs {
 public:
  virtual ~EncoderKnobs() = default;
  virtual bool set_quality_vs_speed(std::uint32_t value) = 0;
  virtual bool set_bitrate(std::uint32_t bits_per_second) = 0;
};

struct QualityPreset {
  std::uint32_t number;
  const char* name;
  std::uint32_t value;
  std::uint32_t bitrate;
  std::uint32_t frame_rate_cap;
};
inline constexpr QualityPreset kQualityPresets[] = {
    {1, "流畅优先", 100, 1'500'000, 30},
    {2, "均衡", 0, 3'000'000, 30},
    {3, "清晰优先", 0, 6'000'000, 24},
    {4, "文件优先", 100, 600'000, 12},
};

class QualityControl {
 public:
  using Clock = std::chrono::steady_clock;
  struct Start {
    std::uint32_t value = 100;
    bool supported = true;
    std::uint32_t frame_rate = kLowestFrameRate;  // also the measured sustainable rate
    PictureSize encode_size;
  };
  // `qvsmax_line_written` makes the preset's cap line once per process.
  QualityControl(Start start, LogSink log, std::atomic<bool>& qvsmax_line_written);

  // A re-feed's encode milliseconds, which count in the running sum only.
  void add_encode_ms(double ms) { encode_ms_sum_ += ms; }
  // After every new frame, with its encode time (counted here); `qvsmax` is
  // read afresh by the caller for every decision.
  void ramp_step(double encode_ms, EncoderKnobs& encoder, std::optional<std::uint32_t> qvsmax, Clock::time_point now);
  // Preset 1..4 from the viewer; asks `idr` for a keyframe.
  void apply_preset(std::uint32_t preset, EncoderKnobs& encoder, std::optional<std::uint32_t> qvsmax,
                    IdrRequests& idr);

  std::uint32_t value() const { return value_; }
  // Encode milliseconds of every new frame and re-feed so far.
  double encode_ms_sum() const { return encode_ms_sum_; }
  std::uint32_t lower_bound() const { return lower_bound_; }
  std::uint32_t preset() const { return preset_; }
  bool unsupported() const { return unsupported_; }
  std::uint32_t frame_rate() const { return frame_rate_; }
  // 100-ns units.
  std::uint64_t frame_duration() const { return 10'000'000ull / frame_rate_; }

 private:
  void restart_window(std::optional<Clock::time_point> start);
  void refuse();

  LogSink log_;
  std::atomic<bool>& qvsmax_line_written_;
  std::uint32_t value_;
  std::uint32_t lower_bound_ = 0;
  std::uint32_t preset_ = 0;
  bool unsupported_;
  std::uint32_t frame_rate_;
  std::uint32_t measured_frame_rate_;
  PictureSize encode_size_;
  std::uint32_t over_budget_streak_ = 0;
  std::optional<Clock::time_point> hold_off_until_;
  std::optional<Clock::time_point> window_start_;
  double encode_ms_sum_ = 0;
  std::uint64_t new_frames_ = 0;
  double snapshot_sum_ = 0;
  std::uint64_t snapshot_frames_ = 0;
};

}  // namespace quenlo::session
