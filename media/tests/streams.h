// The streams that with-h264-streams.sh makes, read back for the tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desk_protocol/annexb.h"

namespace zembrik::media::testing {

using Bytes = std::vector<std::uint8_t>;

inline std::filesystem::path stream_path(const std::string& name) {
  const char* folder = std::getenv("MEDIA_STREAMS");
  return std::filesystem::path(folder ? folder : ".") / name;
}

inline Bytes read_stream(const std::string& name) {
  std::ifstream in(stream_path(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The streams carry an access unit delimiter at the start of every access
// unit, so splitting at those gives the access units.
inline std::vector<Bytes> access_units(const Bytes& stream) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 4 <= stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && (stream[i + 3] & 0x1f) == 9) {
      starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
    }
  }
  std::vector<Bytes> units;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
    units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[k]), stream.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return units;
}

// Whether the unit holds an IDR picture.
inline bool holds_idr(const Bytes& unit) { return desk_protocol::is_keyframe(unit, desk_protocol::VideoCodec::h264); }

}  // namespace zembrik::media::testing
