// File lists as the desktop's clipboard and drag and drop carry them:
// text/uri-list of local file URIs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The local paths of a text/uri-list; none when any entry is not a local
// file URI (another host, another scheme, a relative or NUL-holding path).
std::optional<std::vector<std::string>> parse_uri_list(std::string_view text);
// Each path as a percent-encoded file URI, each line ended by CR LF.
std::string uri_list_text(const std::vector<std::string>& paths);

}  // namespace platform
