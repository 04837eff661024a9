#include "ssh/forward/remote_forwards.h"

#include "base/log.h"
#include "ssh/forward/forward_report.h"
#include "ssh/forward/socket_address.h"
#include "ssh/log_target.h"

namespace corvix::ssh {

std::vector<RemoteForward> request_remote_forwards(SshConnection& connection, const ForwardReport& report,
                                                   const std::vector<SshPortForward>& forwards) {
  const std::string& tab = report.tab;
  std::vector<RemoteForward> accepted;
  for (const SshPortForward& forward : forwards) {
    if (!forward.enabled || forward.type != "remote") continue;
    if (!forward.remotePort) {
      report.warn("remote forward without listen port skipped" + tab_note(tab));
      continue;
    }
    if (!forward.localPort) {
      report.warn("remote forward without local target port skipped" + tab_note(tab));
      continue;
    }
    const std::string listen_host = forward_host_or_loopback(forward.remoteHost);
    const std::string target_host = forward_host_or_loopback(forward.localHost);
    const std::string listen = listen_host + ":" + std::to_string(*forward.remotePort);
    // Resolved here so that the connection's owner only starts a connect.
    auto target = resolve_socket_address(target_host, *forward.localPort, false);
    if (target) target.value().front().text = target_host + ":" + std::to_string(*forward.localPort);
    const auto listening =
        target ? connection.listen_remote(listen_host, *forward.remotePort, target.value().front())
               : Result<std::uint16_t>(target.failure().with_context(target_host));
    if (!listening) {
      report.error("failed to request remote forward " + listen + tab_note(tab) + ": " + listening.error());
      continue;
    }
    accepted.push_back({listen_host, listening.value()});
    log::info(kTarget, "[SSH] remote forward listening " + listen_host + ":" + std::to_string(listening.value()) +
                           " -> " + target_host + ":" + std::to_string(*forward.localPort) + tab_note(tab));
  }
  return accepted;
}

void cancel_remote_forwards(SshConnection& connection, const std::string& tab,
                            const std::vector<RemoteForward>& forwards, std::chrono::steady_clock::time_point deadline) {
  for (const RemoteForward& forward : forwards) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    if (const auto cancelled = connection.cancel_remote(forward.address, forward.port, left); !cancelled)
      log::debug(kTarget, "[SSH] cancel remote forward " + forward.address + ":" + std::to_string(forward.port) +
                              " failed" + tab_note(tab) + ": " + cancelled.error());
  }
}

}  // namespace corvix::ssh
