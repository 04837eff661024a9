// The session lines of the capture probe and of `info`: this process's logind
// session against the active session of seat0, the console.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quenlo::diagnose {

struct SessionFacts {
  std::optional<std::uint32_t> own;      // none: this process lies in no session
  std::optional<std::uint32_t> console;  // none: seat0 has no active session
  std::string console_error;             // not empty: logind could not be asked
};

// "当前 pid=… 会话=…；活动 console 会话=… → …" (no line break).
std::string probe_session_line(const SessionFacts& facts, pid_t pid);
// "  会话: 本进程在会话 …，console 在会话 … → …" (no line break).
std::string profile_session_line(const SessionFacts& facts);

}  // namespace quenlo::diagnose
