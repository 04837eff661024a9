// How the room ticket reaches a viewer process without a command line or a
// log: the launcher makes a pipe (pipe2 with O_CLOEXEC), hands its read end
// to the child as descriptor N (the desk launcher: standard input, N = 0),
// passes "--ticket-fd N", writes the ticket and closes its write end. The
// viewer reads the ticket once with read_ticket_from_fd and closes N.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "core/base.h"

namespace corvix::viewer::session {

// A ticket longer than this is refused.
inline constexpr std::size_t kMaxTicketBytes = 4096;

// Reads to the end of `fd` (at most kMaxTicketBytes, within `limit`), closes
// it and gives the text without a final line feed.
Result<std::string> read_ticket_from_fd(int fd, std::chrono::milliseconds limit = std::chrono::seconds(5));

// The launcher's half: writes `ticket` to a new pipe and gives its read end
// (close-on-exec; the child start makes it inheritable at the chosen number).
Result<int> ticket_pipe(const std::string& ticket);

}  // namespace corvix::viewer::session
