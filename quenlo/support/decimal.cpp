#include "support/decimal.h"

#include "desk_protocol/file_frames.h"

namespace quenlo::support {

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t highest) {
  return desk_protocol::parse_decimal(text, highest);
}

}  // namespace quenlo::support
