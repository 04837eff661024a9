// The user's text for what the RDP client reported on its error output.
#pragma once

#include <string>
#include <string_view>

namespace corvix::rdp {

// The last "[ERROR]" line's message with a hint, or empty when there is none.
std::string classify_client_error(std::string_view error_tail);

// The text of a client that ended while its window was awaited.
std::string ended_client_text(std::string_view error_tail, int exit_code);
// The text of a client that ended after its session was stopped or replaced.
std::string stopped_client_text(std::string_view error_tail);

}  // namespace corvix::rdp
