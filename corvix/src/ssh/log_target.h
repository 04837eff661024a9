// The log target of the SSH area.
#pragma once

#include <string_view>

namespace corvix::ssh {

inline constexpr std::string_view kTarget = "corvix_lib::ssh";

}  // namespace corvix::ssh
