// The entries of an outgoing clip file list, built from the paths the user
// copied, and the check of the names that a peer's list holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace desk_clip {

// A list never holds more entries than this, folders included.
inline constexpr std::size_t kMaxClipEntries = 2000;

struct ClipFileEntry {
  std::string source_path;  // where the offering machine has it; the peer asks for it by this
  std::string rel_name;     // below the copied items' common parent, components joined by "\"
  std::uint64_t size = 0;   // 0 for a folder and for a path whose metadata cannot be read
  bool is_dir = false;      // links followed
};

// The path's components, split at every "/" and "\", without empty ones.
std::vector<std::string> path_components(std::string_view path);

// Every copied item, each followed by everything below it, named relative to
// the items' common parent (the root when they share nothing); at most
// kMaxClipEntries. Empty when a path has no component at all.
std::vector<ClipFileEntry> collect_clip_file_entries(const std::vector<std::string>& paths);

// Appends the entry of `path` and, for a folder, of all below it, depth first
// in listing order, named relative to `parent` (a path that does not lie
// below it keeps only its own name). A folder met again below itself through
// a link is listed once more but not entered again.
void walk_clip_entry(const std::string& path, const std::string& parent, std::vector<ClipFileEntry>& entries);

// The components under which a received entry is placed in its batch folder;
// none when the name is absolute or empty, or when a component is empty, ".",
// ".." or holds NUL or another control character.
std::optional<std::vector<std::string>> received_name_parts(std::string_view rel_name);

}  // namespace desk_clip
