// The data directory: every file that corvix keeps between runs lives there.
#pragma once

#include <filesystem>
#include <string_view>

namespace corvix::store {

// Names the data directory and is the service of every credential-store entry.
inline constexpr std::string_view kAppId = "com.zembrik.corvix";
inline constexpr std::string_view kLogTarget = "corvix_lib::store";

// $XDG_DATA_HOME/com.zembrik.corvix (default ~/.local/share/...), or
// ./com.zembrik.corvix when neither variable gives an absolute folder; created
// (mode 0700) when missing. Worked out again on every call.
std::filesystem::path data_dir();

// Creates the folder that holds `file` when it is missing.
void ensure_parent_dir(const std::filesystem::path& file);

}  // namespace corvix::store
