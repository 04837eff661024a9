// The agent program that hosting starts: a path named by
// ZEMBRIK_DESK_AGENT_PATH, or this program's own copy of `quenlo` (installed
// beside it) written into the data directory's "bin" folder, where the agent
// keeps its log. The written copy is checked by its SHA-256 against the one
// it came from, and rewritten only when they differ.
#pragma once

#include <filesystem>
#include <string>

#include "core/base.h"

namespace corvix::desk {

inline constexpr const char* kAgentName = "quenlo";
inline constexpr const char* kAgentPathVariable = "ZEMBRIK_DESK_AGENT_PATH";

// Lower-case hex SHA-256 of a regular file, read in chunks.
Result<std::string> file_sha256(const std::filesystem::path& path);

// `target` holds exactly `source`'s bytes afterwards, mode 0700: written to a
// new private file beside it, synced, renamed over it and read back. An
// up-to-date target is left alone.
Status write_agent_copy(const std::filesystem::path& source, const std::filesystem::path& target);

// The agent to start; `bin` is the folder of the written copy.
Result<std::filesystem::path> choose_agent(const std::filesystem::path& bin);

}  // namespace corvix::desk
