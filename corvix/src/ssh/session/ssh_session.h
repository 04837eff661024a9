// One tab's SSH session: the jump hops and the target connection, each with
// its own owner, and the shell on the target. Closing it ends the target
// first (its listeners stop, its remote forwards are cancelled, it is sent a
// disconnect), then the hops from the last to the first, all by a deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/base.h"
#include "ssh/forward/remote_forwards.h"
#include "ssh/session/shell_listener.h"
#include "state/tab_config.h"

namespace corvix::ssh {

class SshConnection;
class ForwardListeners;

class SshSession {
 public:
  // How long closing a session, or every session at quit, may take.
  static constexpr std::chrono::seconds kCloseLimit{3};

  // Takes the session in once its shell is open; false when no one waits for it any more.
  using Adopt = std::function<bool(const std::shared_ptr<SshSession>&)>;
  // Connects the chain, signs in on every hop, opens the shell and hands the
  // session to `adopt` before "connected" goes out, so that every command the
  // page sends on "connected" finds it; its output goes to the listener under
  // `id` from then on. Every step gives up soon after `abandoned` turns true.
  static Result<std::shared_ptr<SshSession>> connect(App& app, ShellListener& listener, const std::string& id,
                                                     const TabConfig& config, std::uint16_t cols, std::uint16_t rows,
                                                     std::shared_ptr<const std::atomic<bool>> abandoned,
                                                     const Adopt& adopt);
  // Closes the session by kCloseLimit from now unless close() ran.
  ~SshSession();
  // The orderly end; whatever still waits on a server when `deadline` passes
  // is given up, the disconnects still go out.
  void close(std::chrono::steady_clock::time_point deadline);

  Status write(std::string_view bytes);
  Status resize(std::uint16_t cols, std::uint16_t rows);
  // The target's connection, for the tab's other channels.
  SshConnection& connection() { return *target_; }
  // Files move by SCP and tar over exec ("scp"), or by SFTP (any other word).
  bool uses_scp() const { return uses_scp_; }
  // No further events reach the listener.
  void mute() { *muted_ = true; }

 private:
  SshSession();
  std::shared_ptr<std::atomic<bool>> muted_;
  std::string id_;
  bool uses_scp_ = false;
  std::vector<std::unique_ptr<SshConnection>> hops_;
  std::unique_ptr<SshConnection> target_;
  std::unique_ptr<ForwardListeners> listeners_;
  std::vector<RemoteForward> remote_forwards_;
  bool running_ = false;  // the shell was opened
  bool closed_ = false;
};

}  // namespace corvix::ssh
