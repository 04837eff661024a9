// Start at logon: an XDG autostart entry for corvix.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base.h"

namespace corvix {

// $XDG_CONFIG_HOME/autostart/com.zembrik.corvix.desktop (default ~/.config/autostart/...).
std::filesystem::path autostart_entry_path();

bool autostart_entry_exists();

// The desktop entry that starts this program; the path quoted for the Exec
// key. Fails for a path that an entry cannot hold (a line break).
Result<std::string> autostart_entry_text(std::string_view executable);

// Writes (or removes) the entry. Answers the steps taken as comma-separated
// tokens: "task:created" and the skipped power settings, or "task:deleted".
Result<std::string> set_autostart(bool enabled);

class App;

// On an elevated start: writes the entry on the blocking pool when it is
// missing, and logs the outcome. Returns at once.
void register_autostart_at_start(App& app);

}  // namespace corvix
