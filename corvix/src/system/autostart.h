// Start at logon: an XDG autostart entry for corvix.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base.h"

namespace corvix {

// $XDG_CONFIG_HOME/autostart/com.zembrik.corvix.desktop (default ~/.config/autostart/...).
std::filesystem::path autostart_entry_path();

// No entry; an entry that starts the program; one the user switched off (Hidden=true).
enum class AutostartState { absent, on, switched_off };

AutostartState autostart_state();

// The desktop entry that starts this program; the path quoted for the Exec
// key. Fails for a path that an entry cannot hold (a line break).
Result<std::string> autostart_entry_text(std::string_view executable);

// The entry that keeps the user's "off": desktop sessions skip a hidden entry.
std::string switched_off_entry_text();

// Writes the entry, or the switched-off entry. Answers the steps taken as
// comma-separated tokens: "task:created" and the skipped power settings, or "task:deleted".
Result<std::string> set_autostart(bool enabled);

class App;

// On an elevated start: writes the entry on the blocking pool when there is
// none at all (an entry the user switched off stays off), and logs the outcome.
// Returns at once.
void register_autostart_at_start(App& app);

}  // namespace corvix
