// The local end of a relayed command or subsystem channel, used as a blocking
// byte stream: every wait ends after `idle` without progress, so a silent
// peer fails the call while a slow one that keeps moving does not.
// Cancelling the call that made the stream (CallCancel) ends its waits at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/base.h"
#include "core/call_cancel.h"
#include "ssh/connection/ssh_connection.h"

namespace corvix::transfer {

class ChannelStream {
 public:
  static constexpr std::chrono::seconds kDefaultIdle{60};

  explicit ChannelStream(ssh::RemoteChannel channel, std::chrono::milliseconds idle = kDefaultIdle);

  Status write_all(std::string_view bytes);
  // Up to `size` bytes; 0 at the end of the stream.
  Result<std::size_t> read_some(char* data, std::size_t size);
  // Exactly `size` bytes; "early eof" when the stream ends first.
  Status read_exact(char* data, std::size_t size);
  // Whatever can be read now without waiting; 0 when nothing is there.
  Result<std::size_t> read_ready(char* data, std::size_t size);
  // Sends EOF to the remote side.
  void shut_write();
  // The remote exit, waiting at most `limit`; the stream is closed first when `close` is set.
  Result<ssh::RemoteExit> finish(std::chrono::milliseconds limit, bool close);

  int fd() const { return channel_.stream.get(); }

 private:
  Status wait(short events);
  Error closed() const;

  ssh::RemoteChannel channel_;
  std::chrono::milliseconds idle_;
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
  CallCancel::Registration cancel_;  // after the channel: gone before its descriptor closes
};

// A remote exit that counts as success: an exit status of 0 and no signal.
// Otherwise the failure names the status or signal and the trimmed standard error.
Status remote_exit_ok(const ssh::RemoteExit& exit, const std::string& prefix);

}  // namespace corvix::transfer
