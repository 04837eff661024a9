// The first line a peer writes on every connection to the relay:
// "DESK/1 <room> <role> <channel>[ <ticket>]\n".
#pragma once

#include <string>
#include <string_view>

namespace desk_protocol {

inline constexpr std::string_view kHostRole = "host";
inline constexpr std::string_view kClientRole = "client";

// The ticket field is left out when the ticket is empty. Room and ticket go in
// as they are.
std::string relay_handshake_line(std::string_view room, std::string_view role, std::string_view channel,
                                 std::string_view ticket);

}  // namespace desk_protocol
