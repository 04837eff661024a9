// What the viewer asks of the session loop, handed over through process-wide
// atomics: a value is swapped in, then its pending value or flag published;
// the session loop takes the pending one by swapping it back.
#pragma once

#include <atomic>
#include <cstdint>

namespace quenlo::input {

struct ViewerRequests {
  std::atomic<std::uint8_t> cursor_mode{0};  // 0: the agent draws the cursor in, 1: the viewer draws it
  std::atomic<bool> keyframe_requested{false};
  std::atomic<std::uint64_t> keyframe_request_count{0};
  std::atomic<std::uint32_t> quality_cap{0};  // 0: none, else 1..4
  std::atomic<std::uint32_t> quality_preset{0};
  std::atomic<std::uint32_t> quality_preset_pending{0};
  std::atomic<bool> quality_capped{false};
  std::atomic<std::uint32_t> display_area{0};  // width << 16 | height
  std::atomic<std::uint32_t> display_area_pending{0};
  std::atomic<bool> prefer_hevc{false};
  std::atomic<bool> codec_changed{false};
  std::atomic<std::uint64_t> pointer_command_count{0};
  std::atomic<bool> input_closed{false};  // the input channel ended by a read error or the peer closing
  std::atomic<std::uint8_t> viewer_ready_cursor{0};
  std::atomic<std::uint8_t> viewer_ready_clipboard{0};
};

ViewerRequests& viewer_requests();

}  // namespace quenlo::input
