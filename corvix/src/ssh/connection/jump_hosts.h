// The jump hops of a tab's chain: each connected and signed in in turn, the
// first over TCP and each later one through a tunnel on the one before, ending
// with the tunnel to the target.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base.h"
#include "ssh/connection/authenticate.h"
#include "ssh/connection/ssh_connection.h"
#include "ssh/connection/ssh_target.h"

namespace corvix::ssh {

struct JumpedChain {
  std::vector<std::unique_ptr<SshConnection>> hops;  // nearest first
  std::optional<int> stream;                         // the tunnel to the target; none without hops
};

// How each hop signs in: the tab's method and credential with the hop's user and label.
using HopSignIn = std::function<AuthSettings(const SshHop& hop, const std::string& label)>;

struct JumpSettings {
  std::string target_host;
  std::uint16_t target_port = 22;
  std::optional<std::string> fingerprint;  // the tab's saved jump-host fingerprint(s)
  std::chrono::milliseconds limit{15000};  // per handshake
  std::shared_ptr<const std::atomic<bool>> abandoned;
};

Result<JumpedChain> connect_jump_hosts(const std::vector<SshHop>& chain, const JumpSettings& settings,
                                       const HopSignIn& sign_in_settings, AuthPrompter& prompter);

Status sign_in(SshConnection& connection, const AuthSettings& settings, AuthPrompter& prompter);

}  // namespace corvix::ssh
