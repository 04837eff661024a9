// `quenlo clipdemo`: a self-test of the clipboard, then the clip channel to
// a relay room, run until the process is killed.
#pragma once

#include <optional>
#include <string>

#include "support/push_target.h"

namespace quenlo::clip {

// The self-test line for `text`: written, read back, compared.
std::string clipboard_selftest(const std::string& text);

[[noreturn]] void run_clipdemo(const support::SocketAddress& relay, const std::string& room,
                               const std::optional<std::string>& ticket, const std::optional<std::string>& selftest);

}  // namespace quenlo::clip
