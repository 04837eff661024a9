// The streams that with-h264-streams.sh makes, read back for the tests.
#pragma once

#include <cstdint>
#include <cstdio>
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

// The bytes of a stream file that `script` makes in the folder named by
// `folder_variable`. A missing or empty file ends the run with a message: the
// cases would index an empty stream.
inline Bytes read_fixture_file(const char* folder_variable, const std::string& name, const char* script) {
  const char* folder = std::getenv(folder_variable);
  const auto path = std::filesystem::path(folder ? folder : ".") / name;
  std::ifstream in(path, std::ios::binary);
  Bytes bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes.empty()) {
    std::fprintf(stderr, "stream file %s is missing or empty (%s=%s): run the tests through %s, which makes it\n",
                 path.c_str(), folder_variable, folder ? folder : "unset", script);
    std::exit(EXIT_FAILURE);
  }
  return bytes;
}

inline Bytes read_stream(const std::string& name) {
  return read_fixture_file("MEDIA_STREAMS", name, "media/tests/with-h264-streams.sh");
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
