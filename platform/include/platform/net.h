// Name resolution through the system resolver, and sockets that libraries open.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// "host:port" (or "[v6]:port") as an IP socket address in text: the address
// itself when it is one, else the first IPv4 address the resolver gives, else
// its first address.
Result<std::string> resolve_socket_address(std::string_view host_port);

// Marks a socket that a library opened without it close-on-exec, right after
// the library made it. (Children started by this layer inherit nothing but
// 0-2 in any case; this covers programs started any other way.)
Status set_close_on_exec(int socket);

}  // namespace platform
