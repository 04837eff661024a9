// The viewer window's title, composed every tick from the window's state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace corvix::viewer {

struct TitleFacts {
  std::string base_title;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> remote_size;
  std::uint64_t presented = 0;
  std::uint64_t frames = 0;
  bool remote_arrow = false;                 // the viewer draws the agent's arrow
  std::optional<std::string> arrow_reason;   // why it does not
  std::optional<std::uint64_t> loopback_ms;  // average, once measured
  std::string jitter;                        // empty until known
  std::uint16_t preset = 2;
  std::optional<std::uint64_t> paused_ticks;  // while presentation is paused
};

std::string compose_title(const TitleFacts& facts);

}  // namespace corvix::viewer
