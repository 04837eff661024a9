// The folder that holds the agent's log, settings and test-switch files.
#pragma once

#include <filesystem>
#include <string_view>

namespace quenlo::support {

// The agent's name among the user's folders (data, cache).
inline constexpr std::string_view kAgentId = "com.zembrik.quenlo";

// The folder of the running executable; "." when it cannot be found.
std::filesystem::path exe_dir();

// exe_dir() when this process may write there; otherwise the data folder
// ($XDG_DATA_HOME, default ~/.local/share, plus "com.zembrik.quenlo", created
// with mode 0700); "." when neither is usable.
std::filesystem::path agent_dir();

}  // namespace quenlo::support
