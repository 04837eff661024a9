#include "desk_protocol/relay_handshake.h"

namespace desk_protocol {

std::string relay_handshake_line(std::string_view room, std::string_view role, std::string_view channel,
                                 std::string_view ticket) {
  std::string line = "DESK/1 ";
  line.append(room).append(" ").append(role).append(" ").append(channel);
  if (!ticket.empty()) line.append(" ").append(ticket);
  line.push_back('\n');
  return line;
}

}  // namespace desk_protocol
