// The streams that with-viewer-streams.sh makes, and helpers to feed them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "streams.h"
#include "stream/access_unit_assembler.h"
#include "stream/annexb_splitter.h"

namespace corvix::viewer::stream::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes read_stream(const std::string& name) {
  return zembrik::media::testing::read_fixture_file("VIEWER_STREAMS", name,
                                                    "corvix/viewer/stream/tests/with-viewer-streams.sh");
}

// Splits and assembles `stream` in chunks of `chunk` bytes; the events in order.
inline std::vector<AssemblyEvent> assemble(std::span<const std::uint8_t> stream, std::size_t chunk,
                                           bool close_at_end = true) {
  AnnexBSplitter splitter;
  AccessUnitAssembler assembler;
  for (std::size_t at = 0; at < stream.size(); at += chunk)
    splitter.push(stream.subspan(at, std::min(chunk, stream.size() - at)), assembler);
  if (close_at_end) {
    // The stream's end closes its last unit and its last picture.
    const std::uint8_t end[] = {0, 0, 1};
    splitter.push(end, assembler);
    assembler.close_picture();
  }
  return std::move(assembler.events());
}

// The units behind 4-byte start codes.
inline Bytes annexb(const std::vector<Bytes>& units) {
  Bytes out;
  for (const auto& unit : units) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

inline std::vector<AssembledUnit> units_of(const std::vector<AssemblyEvent>& events) {
  std::vector<AssembledUnit> units;
  for (const auto& event : events)
    if (const auto* unit = std::get_if<AssembledUnit>(&event)) units.push_back(*unit);
  return units;
}

}  // namespace corvix::viewer::stream::testing
