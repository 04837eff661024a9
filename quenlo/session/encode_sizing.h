// How a push session encodes, decided once per pipeline build from trial
// encodes of a probe picture: the size (native or a lower tier), the frame
// rate the machine sustains, the bitrate and the starting quality value.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "session/idr_requests.h"

namespace quenlo::session {

inline constexpr std::uint64_t kPixels1080p = 1920ull * 1080;
inline constexpr std::uint32_t kLowestBitrate = 400'000;
inline constexpr std::uint32_t kHighestBitrate = 12'000'000;
inline constexpr double kEncodeBudgetMs = 26;
inline constexpr double kFrameOverheadMs = 8;
inline constexpr std::uint32_t kLowestFrameRate = 12;
inline constexpr std::uint32_t kHighestFrameRate = 30;

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};

// Average milliseconds per frame (infinite when no frame was encoded).
struct TrialResult {
  double ms_per_frame = 0;
  bool is_hardware = false;
};
using TrialEncode = std::function<zembrik::Result<TrialResult>(PictureSize)>;

struct SizeChoice {
  PictureSize size;
  double ms_per_frame = 0;  // infinite when nothing measured
};

// Native first; a slow software encoder tries two thirds, then one half.
// "WxH".
std::string size_text(PictureSize size);

SizeChoice choose_encode_size(PictureSize desktop, const TrialEncode& trial, const LogSink& log);

// enc_scale percentage below 100: each side p × side / 400 × 4, 16 when below 20.
PictureSize scaled_encode_size(PictureSize size, std::uint32_t percent);

// ZK_FORCE_ENC_MS: a decimal number above 0, else none.
std::optional<double> parse_forced_encode_ms(std::string_view text);

// floor(1000 / (ms + 8)) within 12..30; 12 for an infinite measurement. Logs
// the frame-rate line; `forced` replaces the measurement.
std::uint32_t choose_frame_rate(double measured_ms, std::optional<double> forced, const LogSink& log);

// Above 1080p the rate grows with the pixels, within 400,000..12,000,000.
std::uint32_t bitrate_for_pixels(std::uint32_t rate, PictureSize size);

// Start value from the quality-first trial: 0 when it needs at most 70 % of
// the frame budget, else 100.
std::uint32_t quality_start_value(const zembrik::Result<TrialResult>& trial, std::uint32_t frame_rate,
                                  const LogSink& log);

// "分辨率档位：…" with the start value, its expected steady value and whether
// the encoder accepted the value.
std::string resolution_tier_line(PictureSize encode, PictureSize desktop, double ms_per_frame,
                                 std::uint32_t start_value, std::uint32_t frame_rate, bool supported);

// "画质优先" (0), "兼顾" (1..99), "速度优先" (100).
std::string_view quality_value_name(std::uint32_t value);

// ZK_FORCE_FRAME_MS: "ms@second,…"; none when any item is bad.
class ForcedFrameTimetable {
 public:
  static std::optional<ForcedFrameTimetable> parse(std::string_view text);
  // The milliseconds of the last item not after `seconds`; 0 before the first.
  double added_ms(double seconds) const;

 private:
  struct Item {
    double second;
    double ms;
  };
  std::vector<Item> items_;
};

}  // namespace quenlo::session
