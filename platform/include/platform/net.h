// Name resolution through the system resolver.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// "host:port" (or "[v6]:port") as an IP socket address in text: the address
// itself when it is one, else the first IPv4 address the resolver gives, else
// its first address.
Result<std::string> resolve_socket_address(std::string_view host_port);

}  // namespace platform
