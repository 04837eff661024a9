#include "ssh/connection/jump_hosts.h"

#include "base/log.h"
#include "ssh/log_target.h"

namespace corvix::ssh {

namespace {


std::string address_of(const std::string& host, std::uint16_t port) { return host + ":" + std::to_string(port); }

}  // namespace

Status sign_in(SshConnection& connection, const AuthSettings& settings, AuthPrompter& prompter) {
  return connection.with_session(
      [&](SessionDriver& driver) { return ssh_authenticate(driver, settings, prompter); });
}

Result<JumpedChain> connect_jump_hosts(const std::vector<SshHop>& chain, const JumpSettings& settings,
                                       const HopSignIn& sign_in_settings, AuthPrompter& prompter) {
  JumpedChain jumped;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const SshHop& hop = chain[i];
    const std::string label = hop_label(i + 1, hop);
    if (i == 0)
      log::info(kTarget, "[SSH] connecting to jump host #1 " + address_of(hop.host, hop.port) + " (user=" + hop.user + ")");
    auto connection = std::make_unique<SshConnection>(settings.abandoned);
    const HopSettings hop_settings{hop.host, hop.port, hop.user, label, hop_fingerprint(settings.fingerprint, i),
                                   false, settings.limit};
    if (const auto shaken = connection->handshake(hop_settings, jumped.stream,
                                                  jumped.stream ? "SSH jump host connection failed" : "SSH connection failed");
        !shaken)
      return shaken.failure();
    jumped.stream.reset();  // the handshake took it over
    if (const auto signed_in = sign_in(*connection, sign_in_settings(hop, label), prompter); !signed_in)
      return signed_in.failure();
    const bool last = i + 1 == chain.size();
    const std::string& next_host = last ? settings.target_host : chain[i + 1].host;
    const std::uint16_t next_port = last ? settings.target_port : chain[i + 1].port;
    if (last)
      log::info(kTarget, "[SSH] opening jump tunnel to " + address_of(next_host, next_port));
    else
      log::info(kTarget, "[SSH] opening jump tunnel #" + std::to_string(i + 2) + " -> " + address_of(next_host, next_port));
    auto tunnel = connection->open_tunnel(next_host, next_port);
    jumped.hops.push_back(std::move(connection));
    if (!tunnel) return tunnel.failure();
    jumped.stream = tunnel.value();
  }
  return jumped;
}

}  // namespace corvix::ssh
