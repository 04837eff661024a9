// The frame types of the clip channel and the limits of what crosses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace desk_protocol {

enum class ClipFrameType : std::uint8_t {
  text = 1,
  cursor_shape = 2,
  cursor_pos = 3,
  viewer_ready = 4,
  caps = 5,
  geometry = 6,
  file_list = 7,
  image = 8,
  display_modes = 10,
  session_end = 11,  // one SessionEndReason byte: the agent ends the session
};

// Why the agent ended a session, as it tells the viewer before it goes.
enum class SessionEndReason : std::uint8_t {
  stopped_by_user = 1,  // the controlled machine's user pressed Stop sharing
  time_limit = 2,       // the session's time ran out
  host_ended = 3,       // the program that hosted the agent has ended
  stopped = 4,          // the controlled machine's service ended it
  desktop_gone = 5,     // the controlled machine's desktop (its X server) went away
};

// Larger PNG pictures are not sent.
inline constexpr std::size_t kMaxClipImageBytes = std::size_t{4} << 20;

// 64-bit FNV-1a of the PNG bytes, XORed with their count.
std::uint64_t clip_image_hash(std::string_view png);

}  // namespace desk_protocol
