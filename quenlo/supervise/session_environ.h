// What a session's own processes know of its desktop: the X authority, the X
// display and the Wayland display, taken from the environment of the
// session's leader and checked before the agent is pointed at them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quenlo::supervise {

struct SessionVariables {
  std::optional<std::string> xauthority;
  std::optional<std::string> display;
  std::optional<std::string> wayland_display;
};

// XAUTHORITY, DISPLAY and WAYLAND_DISPLAY out of an environment block (NUL-
// separated "name=value" entries); the first of a name counts, an entry cut
// off at the block's end counts as absent, every other name is ignored.
SessionVariables session_variables(std::string_view block);

// The three variables of process `pid`, read from its environment file (at
// most 64 KiB of it), when the process runs as `uid` or as root.
zembrik::Result<SessionVariables> leader_variables(pid_t pid, uid_t uid, const std::filesystem::path& proc = "/proc");

// An X authority file that `uid`'s agent may be pointed at: an absolute path
// whose last component is no link, a regular file owned by `uid`, writable by
// neither its group nor others. Only the file's status is read.
zembrik::Status check_xauthority(const std::filesystem::path& path, uid_t uid);

}  // namespace quenlo::supervise
