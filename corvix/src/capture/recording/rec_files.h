// The recording and session-log files as the front end reaches them: the
// path guard, the recordings listing, reading, deleting, and handing a file or
// folder to the desktop's file manager or its associated program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.h"

namespace corvix {

struct RecordingEntry {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
  std::string title;
  double duration = 0;
};

// Whether the path, resolved through the file system (it must exist, links
// followed), lies within one of the resolved roots, compared by components.
bool is_path_within_roots(const std::filesystem::path& path, const std::vector<std::filesystem::path>& roots);
// The extension after the last dot of the last component, ASCII lower-cased.
std::optional<std::string> lower_extension(const std::filesystem::path& path);
bool is_refused_open_extension(std::string_view lower_extension);

// The .cast files of the folder and its day folders, newest first.
std::vector<RecordingEntry> list_recordings(const std::filesystem::path& folder, std::optional<std::uint64_t> limit);
// The entry of one file; none when it is not a plain .cast file.
std::optional<RecordingEntry> read_recording_entry(const std::filesystem::path& path);

// The file's text; an error when it cannot be read or is not UTF-8.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// file:// URI of an absolute path, every byte outside the unreserved set and "/" escaped.
std::string file_uri(const std::filesystem::path& path);
// The argument vectors that open a path with its program and show it in the file manager.
std::vector<std::string> open_command(const std::filesystem::path& resolved);
std::vector<std::string> reveal_command(const std::filesystem::path& resolved);

}  // namespace corvix
