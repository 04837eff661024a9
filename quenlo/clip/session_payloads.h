// The payloads that the session loop sends on the clip channel besides the
// cursor: the agent's build and capabilities, the screen geometry, the
// display modes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "capture/output_mapping.h"

namespace quenlo::clip {

// File lists and pictures are announced (bits 1 and 2); bits 0 and 3 are set as well.
inline constexpr std::uint8_t kClipCapabilities = 0x0F;

// build (u32 little-endian), kClipCapabilities, `state_flags`.
std::string caps_payload(std::uint32_t build, std::uint8_t state_flags);

struct GeometryReport {
  cap::OutputMapping mapping;
  std::int32_t encoded_width = 0;
  std::int32_t encoded_height = 0;
  cap::CoordinateSpace coordinate_space = cap::CoordinateSpace::undeclared;
};

// 50 bytes and the mapping's source text, cut to at most 255 bytes at a character boundary.
std::string encode_geometry(const GeometryReport& report);

using ModeSize = std::pair<std::uint32_t, std::uint32_t>;
// {"modes":[[w,h],...],"current":[w,h],"pick":"<pick>"} without white space;
// the pick goes in as it is.
std::string display_modes_payload(const std::vector<ModeSize>& modes, ModeSize current, const std::string& pick);

}  // namespace quenlo::clip
