// Unsigned decimal numbers as the agent's command line, settings file and
// pipe lines write them.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace quenlo::support {

// Decimal digits with at most one leading "+", at most `highest`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t highest);

inline std::optional<std::uint32_t> parse_u32(std::string_view text) {
  const auto value = parse_unsigned(text, std::numeric_limits<std::uint32_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

}  // namespace quenlo::support
