// A tab's remote forwards: asked of the target once the tab is connected,
// cancelled when it closes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ssh/connection/ssh_connection.h"
#include "state/tab_config.h"

namespace corvix::ssh {

struct RemoteForward {
  std::string address;
  std::uint16_t port = 0;
};

// Those the server accepted, in order; refusals are logged and skipped.
std::vector<RemoteForward> request_remote_forwards(SshConnection& connection, const std::string& tab,
                                                   const std::vector<SshPortForward>& forwards);

// Each in turn, at most `limit` apiece; a refusal is logged at debug level.
void cancel_remote_forwards(SshConnection& connection, const std::string& tab,
                            const std::vector<RemoteForward>& forwards, std::chrono::milliseconds limit);

}  // namespace corvix::ssh
