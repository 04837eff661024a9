#include "input/input_liveness.h"

#include <string>

#include "support/log_line.h"

namespace quenlo::input {

ViewerRequests& viewer_requests() {
  static ViewerRequests requests;
  return requests;
}

void InputLiveness::note_input_seen(Clock::time_point now) {
  std::lock_guard lock(bytes_lock_);
  last_bytes_seen_ = now;
}

std::uint64_t InputLiveness::input_last_seen(Clock::time_point now) const {
  std::lock_guard lock(bytes_lock_);
  if (!last_bytes_seen_ || now < *last_bytes_seen_) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - *last_bytes_seen_).count());
}

void InputLiveness::note_pointer_command(Clock::time_point now) {
  std::lock_guard lock(pointer_lock_);
  last_pointer_command_ = now;
  if (!first_pointer_command_) first_pointer_command_ = now;
}

bool InputLiveness::last_pointer_input(Clock::time_point now) const {
  std::lock_guard lock(pointer_lock_);
  return last_pointer_command_ && now - *last_pointer_command_ >= std::chrono::seconds(2);
}

bool InputLiveness::first_pointer_command_seen() const {
  std::lock_guard lock(pointer_lock_);
  return first_pointer_command_.has_value();
}

void InputLiveness::reset(ViewerRequests& requests) {
  requests.input_closed.store(false);
  std::lock_guard lock(bytes_lock_);
  last_bytes_seen_.reset();
}

InputLiveness& input_liveness() {
  static InputLiveness liveness;
  return liveness;
}

void reset_input_liveness() { input_liveness().reset(viewer_requests()); }

std::uint32_t build_number() { return build_number_of(kBuildString); }

std::string_view quality_preset_name(std::uint32_t preset) {
  switch (preset) {
    case 0: return "默认";
    case 1: return "流畅优先";
    case 2: return "均衡";
    case 3: return "清晰优先";
    case 4: return "文件优先";
    default: return "未知档位";
  }
}

void set_session_quality_cap(std::uint32_t cap, ViewerRequests& requests) {
  if (cap < 1 || cap > 4) {
    requests.quality_cap.store(0);
    return;
  }
  requests.quality_cap.store(cap);
  support::log_line("本趟会话画质上限：" + std::string(quality_preset_name(cap)) + " 及以下");
}

}  // namespace quenlo::input
