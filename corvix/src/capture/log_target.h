// The log target of the capture area.
#pragma once

#include <string_view>

namespace corvix {

inline constexpr std::string_view kTarget = "corvix_lib";

}  // namespace corvix
