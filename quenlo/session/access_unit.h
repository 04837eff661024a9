// What the session needs to know of one access unit: the list of byte buffers
// one encoder call returned, each holding Annex-B NAL units.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "desk_protocol/annexb.h"

namespace quenlo::session {

using Packet = std::vector<std::uint8_t>;
using AccessUnit = std::vector<Packet>;

struct AccessUnitFacts {
  std::uint64_t bytes = 0;
  // A picture slice (H.264 types 1..5; HEVC VCL types 0..31).
  bool has_slice = false;
  // A picture that needs no earlier one (H.264 IDR; HEVC IDR, CRA, BLA).
  bool has_keyframe = false;
  // NAL units per type, types 0..15.
  std::array<std::uint64_t, 16> type_counts{};
};

// Reads every buffer's NAL headers with the codec's own header layout.
AccessUnitFacts scan_access_unit(const AccessUnit& unit, desk_protocol::VideoCodec codec);

// The stream sender writes an H.264 access unit followed by an access unit
// delimiter: its start code ends the picture's last slice at once, so the
// viewer passes the picture on when it arrives instead of a picture later.
// Adds the delimiter as a last buffer for H.264; HEVC is left as it is.
void close_access_unit(AccessUnit& unit, desk_protocol::VideoCodec codec);

}  // namespace quenlo::session
