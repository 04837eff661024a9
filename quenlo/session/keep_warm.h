// The keep-warm filler: in static periods it keeps the stream's byte rate up
// to the target of "_proto_pad.txt" with filler-data NAL units.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "session/idr_requests.h"
#include "session/sender_queue.h"

namespace quenlo::session {

inline constexpr std::string_view kPadSettingsName = "_proto_pad.txt";
inline constexpr std::uint64_t kHighestPadRate = 512'000;  // bytes per second

struct PadSetting {
  enum class State { missing, off, number, invalid } state = State::missing;
  std::uint64_t bytes_per_second = 0;
  bool operator==(const PadSetting&) const = default;
};

// The file's text (none when missing or unreadable); the first line that is
// neither empty nor a comment decides.
PadSetting parse_pad_setting(const std::optional<std::string>& text);

// One buffer: start code, the codec's filler-data NAL header, then 120 ms of
// the target rate in 0xFF bytes (at most 65,536).
QueuedAccessUnit filler_unit(std::uint64_t bytes_per_second, desk_protocol::VideoCodec codec);

// What the keep-warm step needs to know of the pipeline and the loop.
struct KeepWarmView {
  desk_protocol::VideoCodec codec = desk_protocol::VideoCodec::h264;
  SenderQueue* queue = nullptr;
  std::uint64_t new_frames = 0;
  std::optional<std::chrono::steady_clock::time_point> last_change;
  // When the pipeline's total encoded bytes last changed.
  std::optional<std::chrono::steady_clock::time_point> last_byte_change;
};

class KeepWarm {
 public:
  using Clock = std::chrono::steady_clock;
  using ReadFile = std::function<std::optional<std::string>()>;
  KeepWarm(std::filesystem::path file, ReadFile read, LogSink log);

  // On every capture time-out; at most one filler unit, never waits.
  void step(const KeepWarmView& view, Clock::time_point now);

  std::uint64_t target() const { return setting_ ? setting_->bytes_per_second : 0; }
  std::uint64_t filler_bytes() const { return filler_bytes_; }
  std::uint64_t filler_units() const { return filler_units_; }
  std::uint64_t dropped_units() const { return dropped_units_; }

 private:
  void read_setting(Clock::time_point now);

  std::filesystem::path file_;
  ReadFile read_;
  LogSink log_;
  std::optional<PadSetting> setting_;
  std::optional<Clock::time_point> last_read_;
  std::optional<Clock::time_point> last_filler_;
  std::uint64_t filler_bytes_ = 0;
  std::uint64_t filler_units_ = 0;
  std::uint64_t dropped_units_ = 0;
  std::optional<Clock::time_point> window_start_;
  std::uint64_t window_bytes_ = 0;
};

// The file in the agent's folder, read as UTF-8 text of at most 1 MiB.
KeepWarm process_keep_warm(LogSink log);

}  // namespace quenlo::session
