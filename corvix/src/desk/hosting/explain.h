// Why a hosted agent did not get its picture flowing, for the controlling
// side: a headline, then one classified reason. Nothing of the local log is
// sent (it holds local paths), only the class its lines point to.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace corvix::desk {

enum class AgentFailure { no_display, relay_refused, relay_unreachable, ticket_refused, agent_failed, no_log };

// The class the agent's log points to; `exit_code` when the agent ended.
AgentFailure classify_agent_log(std::string_view log, std::optional<int> exit_code);
std::string failure_reason(AgentFailure failure, std::optional<int> exit_code);

// "<headline> —— <note or reason>".
std::string explain_agent_exit(std::string_view headline, const std::optional<std::string>& display_note,
                               std::string_view log, std::optional<int> exit_code);

// Whether an agent that ended with 77 ended because its controller left (the
// input channel's relay connection closed, or it fell silent), not by the
// local Stop sharing.
bool agent_saw_controller_leave(std::string_view log);

// The readiness marker's file name: every character but an ASCII letter,
// digit or "-" becomes "_", then ".ready".
std::string marker_name(std::string_view room);

// The lifetime as "<n>s", "<n>ms", "<n>µs" or "<n>ns".
std::string lifetime_text(std::chrono::nanoseconds lifetime);

}  // namespace corvix::desk
