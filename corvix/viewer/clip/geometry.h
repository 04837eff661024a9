// The agent's report of its captured output and desktop (a Geometry frame).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "viewer_stats.h"

namespace corvix::viewer::clip {

struct GeometryReport {
  std::uint32_t picture_width = 0, picture_height = 0;
  std::int32_t output_left = 0, output_top = 0, output_right = 0, output_bottom = 0;
  std::int32_t desktop_x = 0, desktop_y = 0, desktop_width = 0, desktop_height = 0;
  std::uint32_t encode_width = 0, encode_height = 0;
  std::uint8_t space = 0;  // 1 physical pixels, 2 logical pixels
  std::string mapping_text;
  bool operator==(const GeometryReport&) const = default;
};

// None for a payload of fewer than 50 bytes.
std::optional<GeometryReport> parse_geometry_report(std::string_view payload);
// The log line of a new or changed report.
std::string geometry_line(const GeometryReport& report);
// The report as the session's statistics keep it.
AgentGeometry agent_geometry(const GeometryReport& report);

}  // namespace corvix::viewer::clip
