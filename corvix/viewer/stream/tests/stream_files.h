// The streams that with-viewer-streams.sh makes, and helpers to feed them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "stream/access_unit_assembler.h"
#include "stream/annexb_splitter.h"

namespace corvix::viewer::stream::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes read_stream(const std::string& name) {
  const char* folder = std::getenv("VIEWER_STREAMS");
  std::ifstream in(std::filesystem::path(folder ? folder : ".") / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Splits and assembles `stream` in chunks of `chunk` bytes; the events in order.
inline std::vector<AssemblyEvent> assemble(std::span<const std::uint8_t> stream, std::size_t chunk,
                                           bool close_at_end = true) {
  AnnexBSplitter splitter;
  AccessUnitAssembler assembler;
  std::vector<AssemblyEvent> events;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    const auto piece = stream.subspan(at, std::min(chunk, stream.size() - at));
    splitter.push(piece, [&](std::span<const std::uint8_t> unit) { assembler.push(unit, events); });
    assembler.peek_next(splitter.open_unit(), events);
  }
  if (close_at_end) {
    // The stream's end closes its last unit and its last picture.
    const auto open = splitter.open_unit();
    const Bytes last(open.begin(), open.end());
    if (!last.empty()) assembler.push(last, events);
    assembler.close_picture(events);
  }
  return events;
}

inline std::vector<AssembledUnit> units_of(const std::vector<AssemblyEvent>& events) {
  std::vector<AssembledUnit> units;
  for (const auto& event : events)
    if (const auto* unit = std::get_if<AssembledUnit>(&event)) units.push_back(*unit);
  return units;
}

}  // namespace corvix::viewer::stream::testing
