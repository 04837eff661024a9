// A tab's remote forwards: asked of the target before its shell is opened,
// cancelled when it closes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ssh/connection/ssh_connection.h"
#include "ssh/forward/forward_report.h"
#include "state/tab_config.h"

namespace corvix::ssh {

struct RemoteForward {
  std::string address;
  std::uint16_t port = 0;
};

// Those the server accepted, in order; skipped and refused ones are reported.
std::vector<RemoteForward> request_remote_forwards(SshConnection& connection, const ForwardReport& report,
                                                   const std::vector<SshPortForward>& forwards);

// Each in turn while `deadline` has not passed; a refusal is logged at debug level.
void cancel_remote_forwards(SshConnection& connection, const std::string& tab,
                            const std::vector<RemoteForward>& forwards, std::chrono::steady_clock::time_point deadline);

}  // namespace corvix::ssh
