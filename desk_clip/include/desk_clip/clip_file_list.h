// The text of a clip FileList: the entry count on the first line, then one
// line per entry: source path, TAB, relative name, TAB, size, TAB, "D" for a
// folder or "F" for a file; every line ends with "\n".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desk_clip/clip_entries.h"

namespace desk_clip {

std::string file_list_text(const std::vector<ClipFileEntry>& entries);

// The entries of a received list; none when the text is not UTF-8, the count
// line (white space around it allowed, an optional "+") is no unsigned number,
// fewer lines follow than it counts, a line has fewer than four fields or a
// size is no unsigned 64-bit number. Fields past the fourth and lines past
// the counted ones are ignored; only a fourth field of exactly "D" is a folder.
std::optional<std::vector<ClipFileEntry>> parse_file_list(std::string_view text);

}  // namespace desk_clip
