// The DeskAgent role: started by the service in the console session, it
// reports over the service pipe and lives one minute at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "roles/role_options.h"
#include "roles/session_parts.h"
#include "service/agent_pipe_client.h"

namespace quenlo::roles {

inline constexpr std::chrono::seconds kAgentLife{60};

struct DeskAgentRun {
  DeskAgentOptions options;  // the token already resolved
  bool token_on_command_line = false;
  std::filesystem::path pipe_folder;
  std::chrono::milliseconds life = kAgentLife;
  SessionParts parts;
};

zembrik::Status run_desk_agent(const DeskAgentRun& run, service::AgentSignals& signals);

// The logind session named by a cgroup listing ("…/session-2.scope"), else
// by a session id ("2", as the service passes it in XDG_SESSION_ID); only
// decimal ids count.
std::optional<std::uint32_t> session_of(std::string_view cgroup, std::string_view session_id);
// This process's logind session: its own cgroup's scope, else XDG_SESSION_ID.
std::optional<std::uint32_t> own_session();
// The DeskAgent's error when own_session() finds none.
inline constexpr std::string_view kNoOwnSession =
    "找不到本进程所在的会话（cgroup 里没有 session-N.scope，也没有十进制的 XDG_SESSION_ID）";

// "<name> 令牌 UID = <uid>" of this process's user.
std::string describe_token_user();

}  // namespace quenlo::roles
