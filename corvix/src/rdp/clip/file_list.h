// The file lists that the clipboard file relay reads and writes: text/uri-list
// (the platform's), and the renaming rules for files of the relay folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uri_list.h"

namespace corvix::rdp::clip {

using platform::parse_uri_list;
using platform::uri_list_text;

// The path relative to `folder` when it lies below it, without any ".."
// or "." component and without empty components.
std::optional<std::string> relative_to_folder(std::string_view path, std::string_view folder);

// "report.docx_2" -> "report.docx", "photos_12" -> "photos"; none for a
// name without a "_<digits>" ending, or one that is only that ending.
std::optional<std::string> strip_copy_suffix(std::string_view path);

// Positions in order of growing length (ties in list order).
std::vector<std::size_t> shortest_first(const std::vector<std::string>& entries);

// Entries below `old_path` move below `new_path`.
void rewrite_below(std::vector<std::string>& entries, std::string_view old_path, std::string_view new_path);

// The list without entries that lie inside another entry of it.
std::vector<std::string> without_nested(const std::vector<std::string>& entries);

}  // namespace corvix::rdp::clip
