// Start at logon: an XDG autostart entry for corvix.
#pragma once

#include <filesystem>

namespace corvix {

// $XDG_CONFIG_HOME/autostart/com.zembrik.corvix.desktop (default ~/.config/autostart/...).
std::filesystem::path autostart_entry_path();

bool autostart_entry_exists();

}  // namespace corvix
