// The stream dump for diagnosis: while "dump_stream.flag" exists in the data
// directory, each stream connection records its raw bytes to
// "stream_<unix ms>.h264" and one line per picture to "stream_<unix ms>.idx".
// The files are private (0600, created exclusively, links not followed);
// only the newest three recordings stay.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "platform/unique_fd.h"

namespace corvix::viewer::stream {

inline constexpr std::size_t kKeptRecordings = 3;

class StreamDump {
 public:
  // None when the marker is missing or the files cannot be made.
  static std::optional<StreamDump> open(const std::filesystem::path& data_dir);

  void append(std::span<const std::uint8_t> bytes);
  // "unix_ms,bytes,key,verdict".
  void index(std::size_t bytes, bool is_key, std::string_view verdict);
  const std::filesystem::path& raw_path() const { return raw_path_; }

 private:
  StreamDump(std::filesystem::path raw_path, platform::UniqueFd raw, platform::UniqueFd idx)
      : raw_path_(std::move(raw_path)), raw_(std::move(raw)), idx_(std::move(idx)) {}
  std::filesystem::path raw_path_;
  platform::UniqueFd raw_;
  platform::UniqueFd idx_;
};

// Deletes the files of every recording but the newest `keep` (by the stamp in
// "stream_<stamp>.*"); how many files went.
std::size_t prune_recordings(const std::filesystem::path& data_dir, std::size_t keep);

}  // namespace corvix::viewer::stream
