// The build number carried in a version text, as both programs report it.
#pragma once

#include <cstdint>
#include <string_view>

namespace zembrik {

// The part after the last "." of a version text ("1.0.415" → 415); 0 when it
// is not a plain decimal number (one leading "+" allowed) or exceeds 32 bits.
std::uint32_t build_number_of(std::string_view version);

}  // namespace zembrik
