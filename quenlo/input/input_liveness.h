// When the input channel last delivered bytes and pointer or keyboard
// commands, the session's quality cap and the agent's build number.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/build_number.h"
#include "input/viewer_requests.h"

namespace quenlo::input {

inline constexpr std::string_view kBuildString = "1.0.415";

class InputLiveness {
 public:
  using Clock = std::chrono::steady_clock;

  void note_input_seen(Clock::time_point now = Clock::now());
  // Whole seconds since bytes were last seen; 0 when none since the start or
  // the last reset.
  std::uint64_t input_last_seen(Clock::time_point now = Clock::now()) const;
  void note_pointer_command(Clock::time_point now = Clock::now());
  // Whether a pointer or keyboard command came, and at least 2 s ago.
  bool last_pointer_input(Clock::time_point now = Clock::now()) const;
  bool first_pointer_command_seen() const;
  // Clears input_closed and the bytes' time; the pointer times stay.
  void reset(ViewerRequests& requests);

 private:
  mutable std::mutex bytes_lock_;
  std::optional<Clock::time_point> last_bytes_seen_;
  mutable std::mutex pointer_lock_;
  std::optional<Clock::time_point> last_pointer_command_;
  std::optional<Clock::time_point> first_pointer_command_;
};

InputLiveness& input_liveness();
void reset_input_liveness();

using zembrik::build_number_of;
std::uint32_t build_number();

// "流畅优先", "均衡", "清晰优先", "文件优先" for 1..4, "默认" for 0, else "未知档位".
std::string_view quality_preset_name(std::uint32_t preset);

// 1..4 cap the viewer's presets for the whole process and are logged; any
// other value means no cap.
void set_session_quality_cap(std::uint32_t cap, ViewerRequests& requests = viewer_requests());

}  // namespace quenlo::input
