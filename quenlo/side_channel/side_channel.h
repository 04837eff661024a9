// The agent's side-channel connections to the relay (or a push receiver):
// plain TCP, tried a bounded number of times, each try and each pause
// bounded, then the relay's first line for the channel.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include <sys/uio.h>

#include "base/result.h"
#include "platform/unique_fd.h"
#include "support/push_target.h"

namespace quenlo::side_channel {

struct ConnectPolicy {
  int attempts = 12;
  std::chrono::milliseconds connect_timeout{2000};
  std::chrono::milliseconds pause{2000};  // after every failed attempt, the last one too
};

// Raised once to end a channel's waits early.
class StopFlag {
 public:
  void raise();
  bool raised() const;
  // Waits up to `wait`; true when raised.
  bool wait_for(std::chrono::milliseconds wait) const;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool raised_ = false;
};

// One TCP connection to a numeric socket address, within `timeout`.
zembrik::Result<platform::UniqueFd> connect_tcp(const support::SocketAddress& address,
                                                std::chrono::milliseconds timeout);

// Up to `policy.attempts` connections; `failed` hears of each failed attempt
// (numbered from 1). Gives up early, as aborted, once `stop` is raised.
zembrik::Result<platform::UniqueFd> connect_with_retries(
    const support::SocketAddress& address, const ConnectPolicy& policy,
    const std::function<void(int attempt, const zembrik::Error& error)>& failed, const StopFlag& stop);

// Writes every byte, waiting at most `timeout` for the socket to take them.
zembrik::Status write_all(int fd, std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout);
// The same for pieces that lie apart, in their order, with as few calls as
// the socket allows; `pieces` is used up on the way.
zembrik::Status write_all(int fd, std::span<iovec> pieces, std::chrono::milliseconds timeout);

// A channel's place at the relay. The ticket is a secret: it goes into the
// first line and nowhere else.
struct RelayChannel {
  support::SocketAddress relay;
  std::string room;
  std::optional<std::string> ticket;
  std::string channel;  // "input", "clip", "file", ...
};

// The first line as the agent writes it: "DESK/1 <room> host <channel>[ <ticket>]\n".
std::string host_handshake_line(const RelayChannel& target);

}  // namespace quenlo::side_channel
