// The log target of the desk area.
#pragma once

#include <string_view>

namespace corvix::desk {

inline constexpr std::string_view kLog = "corvix_lib::desk";

}  // namespace corvix::desk
