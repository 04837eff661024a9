// The asciicast v2 text of a recording: the header line and the event lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvix {

struct CastHeader {
  std::string kind;
  std::string name;
  std::string target;
  std::string tab_key;
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
  std::int64_t timestamp = 0;
};

// The compact header object, keys in ascending order, without the line feed.
std::string cast_header_line(const CastHeader& header);
// [time, code, data] without the line feed.
std::string cast_event_line(double time, std::string_view code, std::string_view data);
// Shortest round-trip form: 0.0, 1.5, 1e-6; null when not finite.
std::string cast_number(double value);
// The title: "name (target)", or the name alone.
std::string cast_title(std::string_view name, std::string_view target);

}  // namespace corvix
