// The launch token as the agent receives it: "-" reads it from standard input,
// where our own launcher writes it; anything else stood on the command line.
#pragma once

#include <chrono>
#include <string>

#include "base/result.h"

namespace quenlo::roles {

inline constexpr std::size_t kTokenLimit = 256;
inline constexpr std::chrono::seconds kTokenWait{5};

// The first line on `fd` (LF or the end of the data ends it), without waiting
// past `limit` and without reading past `kTokenLimit` bytes.
zembrik::Result<std::string> read_token_line(int fd, std::chrono::milliseconds limit = kTokenWait);

struct ResolvedToken {
  std::string value;
  bool from_command_line = false;  // visible to other users of the machine
};

zembrik::Result<ResolvedToken> resolve_token(const std::string& option, int input_fd);

}  // namespace quenlo::roles
