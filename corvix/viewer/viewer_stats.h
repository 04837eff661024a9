// The viewer session's statistics: counters written by the session, the
// decoder and the window, read anywhere without a lock (the agent's geometry
// behind its own).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace corvix::viewer {

// The agent's last screen geometry report.
struct AgentGeometry {
  std::uint32_t capture_width = 0;
  std::uint32_t capture_height = 0;
  // The captured output inside the virtual desktop.
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t desktop_x = 0;
  std::int32_t desktop_y = 0;
  std::int32_t desktop_width = 0;
  std::int32_t desktop_height = 0;
  std::uint32_t encode_width = 0;
  std::uint32_t encode_height = 0;
  // 1 physical pixels, 2 logical pixels.
  std::uint8_t space = 0;
  std::string source;
};

struct ViewerStats {
  std::atomic<std::uint64_t> aus{0};  // access units received
  std::atomic<std::uint64_t> idrs{0};  // of them holding an IDR picture
  std::atomic<std::uint64_t> bytes{0};  // stream bytes received
  std::atomic<std::uint64_t> presented{0};
  std::atomic<std::uint64_t> btnDown{0};
  std::atomic<std::uint64_t> btnUp{0};
  std::atomic<std::uint64_t> keyreqs{0};   // keyframe requests queued
  std::atomic<std::uint64_t> caps{0};      // cursor-mode commands queued
  std::atomic<std::uint64_t> cmds{0};      // input commands the session took from the window's queue
  std::atomic<std::uint64_t> curPoses{0};  // cursor position messages received
  std::atomic<std::uint64_t> curShapes{0};  // cursor shape messages received
  std::atomic<std::uint64_t> dupes{0};     // access units dropped as repeats
  std::atomic<std::uint64_t> deepDupes{0};  // repeats of a unit older than the previous one
  std::atomic<std::uint64_t> feed_full_waits{0};  // the stream's waits for room in the decoder's queue
  std::atomic<std::uint64_t> feed_give_ups{0};    // and its give-ups
  std::atomic<std::uint64_t> quality{0};    // quality presets sent
  std::atomic<std::uint64_t> area_cmds{0};  // display-area commands sent
  // The size of the latest valid sequence parameter set.
  std::atomic<std::uint32_t> res_width{0};
  std::atomic<std::uint32_t> res_height{0};
  // 0 relay, 1 direct IPv4 hole-punched, 2 direct IPv6.
  std::atomic<std::uint8_t> leg{0};
  // From the agent's last Caps message; 0 until one arrives. Bit 0 of the
  // capabilities: the agent follows the viewer's display area.
  std::atomic<std::uint32_t> agent_build{0};
  std::atomic<std::uint8_t> agent_capabilities{0};
  // Bit 3 of the Caps state flags: the agent's picture goes over plain TCP.
  std::atomic<bool> agent_picture_unencrypted{false};

  void set_geometry(AgentGeometry geometry) {
    std::lock_guard lock(geometry_mutex_);
    geometry_ = std::move(geometry);
  }
  std::optional<AgentGeometry> geometry() const {
    std::lock_guard lock(geometry_mutex_);
    return geometry_;
  }

 private:
  mutable std::mutex geometry_mutex_;
  std::optional<AgentGeometry> geometry_;
};

}  // namespace corvix::viewer
