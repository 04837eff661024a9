// How the room ticket reaches a viewer process without a command line or a
// log: the desk launcher writes it to a pipe whose read end the viewer gets
// as descriptor N (its standard input, N = 0) with "--ticket-fd N". The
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

}  // namespace corvix::viewer::session
