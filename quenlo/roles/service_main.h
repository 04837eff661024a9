// `--service`: the supervisor that systemd runs. It follows logind's console
// session and keeps one DeskAgent alive there until SIGTERM or SIGINT.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.h"
#include "logind/logind_source.h"
#include "supervise/session_host.h"

namespace quenlo::roles {

inline constexpr std::string_view kFaultFileName = "_proto_fault.txt";

// Seconds for `key` of the fault file: the first line with the key decides; 0
// when the file, the key or a valid number is missing, and when the file is
// not root's own or others may write it.
std::uint64_t fault_value(const std::filesystem::path& file, std::string_view key);

// 16 random bytes as 32 lower-case hexadecimal digits.
zembrik::Result<std::string> new_pipe_token();

// Whether a file that the service runs or reads is safe from its users:
// owned by root (or this user) and writable by nobody else, its folder too.
zembrik::Status check_service_file(const std::filesystem::path& path);

// A logind session's desktop for its agent: logind's user, type, display and
// id, completed from its leader's environment (the X display when logind has
// none, the Wayland display, and the X authority when it passes
// check_xauthority); what is refused is logged and left to the defaults.
supervise::SessionDesktop session_desktop(const logind::SessionRecord& record,
                                          const std::function<void(std::string_view)>& log);

// Runs until SIGTERM or SIGINT; fails before any work when not root or when
// its own executable is writable by others.
zembrik::Status run_service();

}  // namespace quenlo::roles
