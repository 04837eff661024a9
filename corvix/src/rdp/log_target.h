// The log target of the RDP area.
#pragma once

#include <string_view>

namespace corvix::rdp {

inline constexpr std::string_view kLog = "corvix_lib::rdp";

}  // namespace corvix::rdp
