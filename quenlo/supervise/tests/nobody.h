// The unprivileged user and group the tests hand files and sessions to.
#pragma once

#include <sys/types.h>

namespace quenlo::supervise::testing {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

}  // namespace quenlo::supervise::testing
