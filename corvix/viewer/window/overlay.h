// The viewer's waiting screen: the text shown until the first picture is on
// the screen (or for the window's life when the renderer could not be made),
// with the pipeline's counters, the pointer's state, the agent's geometry and
// build, and the channel notices; and the small texts it shares with the
// periodic readings.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/build_number.h"
#include "cursor/remote_cursor.h"
#include "viewer_stats.h"
#include "window/input_capture.h"

namespace corvix::viewer {

using zembrik::build_number_of;
// The viewer's own build number.
std::uint32_t own_build_number();

// "无形状", "{}×{} 不透明 {:.0}%" or "{}×{}".
std::string shape_text(const RemoteCursor& cursor);
// "画图矩形 ({},{}) {}×{} ← {}；{}".
std::string mapping_text(const RemoteCursor& cursor);
// The hot point of the last position report on the 0..65535 scale, when it
// reports the pointer visible in a known coordinate space.
std::optional<std::pair<std::uint16_t, std::uint16_t>> hot_point_reading(const RemoteCursor& cursor);

struct OverlayFacts {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> remote_size;
  std::uint64_t frames = 0;
  std::uint64_t presented = 0;
  std::uint64_t aus = 0;
  std::uint64_t idrs = 0;
  std::uint64_t outs = 0;
  std::uint64_t noTex = 0;
  std::uint64_t bytes = 0;
  std::uint64_t btnDown = 0;
  std::uint64_t btnUp = 0;
  std::uint64_t keyreqs = 0;
  std::uint64_t caps = 0;
  std::uint64_t cmds = 0;
  std::uint64_t curPoses = 0;
  std::uint64_t curShape = 0;
  LastPress last_press;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> hot_reading;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> remote_reading;
  bool own_arrow = false;  // the viewer draws the agent's arrow, the system arrow is hidden
  std::optional<std::string> arrow_reason;
  std::string shape;
  std::uint64_t position_events = 0;
  std::uint64_t visible_position_events = 0;
  std::optional<std::uint64_t> loopback_ms;
  std::uint64_t redraw_presents = 0;
  bool composed = false;
  std::string mapping;
  std::pair<std::uint32_t, std::uint32_t> video_size{0, 0};
  std::pair<std::uint32_t, std::uint32_t> space_size{0, 0};
  std::optional<AgentGeometry> geometry;
  std::uint32_t agent_build = 0;
  std::uint8_t agent_capabilities = 0;
  std::uint32_t own_build = 0;
  std::deque<std::string> notices;
};

std::string overlay_text(const OverlayFacts& facts);

}  // namespace corvix::viewer
