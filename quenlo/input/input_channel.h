// The input channel: one TCP connection per streaming round, to the relay
// (after its first line) or to a push receiver's port plus one, read by the
// executor on a thread of its own until the connection ends.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "input/input_context.h"
#include "side_channel/side_channel.h"
#include "support/push_target.h"

namespace quenlo::input {

class InputChannel {
 public:
  // Connects to the relay and joins `room` as host of its input channel.
  static std::unique_ptr<InputChannel> start_relay(const support::SocketAddress& relay, std::string room,
                                                   std::optional<std::string> ticket,
                                                   side_channel::ConnectPolicy policy = {});
  // Connects to the receiver's host at its port plus one; nothing (logged)
  // when the text is not host:port.
  static std::unique_ptr<InputChannel> start_direct(std::string_view receiver, side_channel::ConnectPolicy policy = {});
  // `context` without a sink: the channel opens the desktop's on its thread.
  static std::unique_ptr<InputChannel> start(InputContext context, support::SocketAddress address,
                                             std::optional<side_channel::RelayChannel> relay, side_channel::ConnectPolicy policy);

  // Ends the connection's waits and reads, then the thread.
  ~InputChannel();
  bool finished() const { return finished_.load(); }

 private:
  InputChannel() = default;
  void run(InputContext context, support::SocketAddress address, std::optional<side_channel::RelayChannel> relay,
           side_channel::ConnectPolicy policy);

  side_channel::StopFlag stop_;
  std::mutex socket_lock_;
  int socket_ = -1;  // the connection while it is open
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// The push receiver's input port: its port plus one, 65535 staying 65535.
std::optional<support::SocketAddress> input_address_of_receiver(const support::SocketAddress& receiver);

}  // namespace quenlo::input
