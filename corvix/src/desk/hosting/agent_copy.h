// The agent program that hosting starts: a path named by
// ZEMBRIK_DESK_AGENT_PATH, or this program's own copy of `quenlo` (installed
// beside it) written into the data directory's "bin" folder, where the agent
// keeps its log, together with the files the agent reads beside itself (the
// relay's CA and its stream settings). Each written copy is checked by its
// SHA-256 against the one it came from, and rewritten only when they differ.
#pragma once

#include <filesystem>
#include <string>

#include "core/base.h"

namespace corvix::desk {

inline constexpr const char* kAgentName = "quenlo";
inline constexpr const char* kAgentPathVariable = "ZEMBRIK_DESK_AGENT_PATH";
// What the agent reads beside its program: without the CA its stream cannot
// trust the relay's QUIC and falls back to plain TCP.
inline constexpr const char* kAgentCompanions[] = {"_proto_relay_ca.pem", "_proto_enc.txt"};

// Lower-case hex SHA-256 of a regular file, read in chunks.
Result<std::string> file_sha256(const std::filesystem::path& path);

// `target` holds exactly `source`'s bytes afterwards, with `mode`: written to a
// new private file beside it, synced, renamed over it and read back. An
// up-to-date target is left alone.
Status write_agent_copy(const std::filesystem::path& source, const std::filesystem::path& target,
                        unsigned mode = 0700);

// Copies each of kAgentCompanions that lies in `from` into `bin` (mode 0600),
// as the agent's program is copied; one that `from` lacks is left as it is.
Status write_agent_companions(const std::filesystem::path& from, const std::filesystem::path& bin);

// The agent to start; `bin` is the folder of the written copy.
Result<std::filesystem::path> choose_agent(const std::filesystem::path& bin);

// Whether `path` is a regular file (following links); false where it cannot be read.
bool regular_file(const std::filesystem::path& path);

}  // namespace corvix::desk
