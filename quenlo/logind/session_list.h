// `sessions`: logind's sessions, one line each, the console's marked.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/result.h"
#include "logind/logind_source.h"

namespace quenlo::logind {

// The listing's text; `console` is the active seat0 session's id.
std::string format_sessions(const std::vector<SessionRecord>& sessions, const std::optional<std::string>& console);

// Lists the sessions of the system bus's logind on `out`.
zembrik::Status list_sessions(std::ostream& out);

}  // namespace quenlo::logind
