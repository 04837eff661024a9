// A TCP connection to host:port within a time limit: each resolved address in
// turn, the last failure reported. The socket is close-on-exec and non-blocking.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/base.h"

namespace corvix::ssh {

Result<int> tcp_connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit,
                        const std::function<bool()>& cancelled);

}  // namespace corvix::ssh
