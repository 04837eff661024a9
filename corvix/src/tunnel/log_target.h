// The log target of every line of the relay tunnels.
#pragma once

#include <string_view>

namespace corvix::tunnel {

inline constexpr std::string_view kLogTarget = "corvix_lib::tunnel";

}  // namespace corvix::tunnel
