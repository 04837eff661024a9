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

// The path resolved through the file system (it must exist, links followed);
// none for a path that holds a NUL byte. Commands check and act on this one
// result, never on the name they were given.
std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path);

// Whether the resolved path lies within one of the resolved roots, compared by
// components. A root that resolves to "/" admits nothing: a folder setting of
// "/" must not make every file of the machine ours.
bool is_within_roots(const std::filesystem::path& resolved, const std::vector<std::filesystem::path>& roots);

// The recording that a path names, resolved: a regular file whose resolved name
// ends in ".cast" (any case), directly in a root or in a folder of one, as
// the listing finds them. None for anything else.
std::optional<std::filesystem::path> admitted_recording(const std::filesystem::path& path,
                                                        const std::vector<std::filesystem::path>& roots);
// The extension after the last dot of the last component, ASCII lower-cased.
std::optional<std::string> lower_extension(const std::filesystem::path& path);
bool is_refused_open_extension(std::string_view lower_extension);

// A listing reads no more than this from either end of a recording: the title
// from the header line at the start, the duration from the last event.
inline constexpr std::uint64_t kRecordingPeek = 64 * 1024;
// session_rec_read hands over recordings up to this size.
inline constexpr std::uint64_t kRecordingReadLimit = std::uint64_t{128} << 20;

// The .cast files of the folder and its day folders, newest first.
std::vector<RecordingEntry> list_recordings(const std::filesystem::path& folder, std::optional<std::uint64_t> limit);
// The entry of one file; none when it is not a plain .cast file.
std::optional<RecordingEntry> read_recording_entry(const std::filesystem::path& path);

// The text of an admitted recording (not followed if it has become a link
// since); an error when it cannot be read, is larger than kRecordingReadLimit
// or is not UTF-8.
Result<std::string> read_recording(const std::filesystem::path& resolved);

// file:// URI of an absolute path, every byte outside the unreserved set and "/" escaped.
std::string file_uri(const std::filesystem::path& path);
// The argument vectors that open a path with its program and show it in the file manager.
std::vector<std::string> open_command(const std::filesystem::path& resolved);
std::vector<std::string> reveal_command(const std::filesystem::path& resolved);

}  // namespace corvix
