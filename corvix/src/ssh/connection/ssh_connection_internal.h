// What the parts of SshConnection share, for them alone: the work queue's
// call and the relay of a channel to a local socket, which carries tunnels,
// forwards, agent, command and subsystem channels. A relay, like every
// libssh object of the connection, is touched on the owner thread only.
//
// The parts, one file each:
//   ssh_connection.cpp                  owner thread, work queue, handshake, keepalive, teardown
//   ssh_connection_relay.cpp            ChannelRelay: a channel and its local socket, both ways
//   ssh_connection_shell.cpp            the shell channel
//   ssh_connection_forwards.cpp         direct-tcpip, forwarded-tcpip and agent channels
//   ssh_connection_remote_channels.cpp  command and subsystem channels
#pragma once

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "ssh/connection/relay_bytes.h"
#include "ssh/connection/ssh_connection.h"

namespace corvix::ssh {

// A channel relayed to a local socket in both directions. A command or
// subsystem channel also keeps its standard error and how it ended.
struct SshConnection::ChannelRelay {
  struct Ending {
    std::promise<RemoteExit> promise;
    RemoteExit exit;
    std::optional<std::chrono::steady_clock::time_point> eof_at;
  };

  // `stirred` is the owner's: set whenever libssh takes in something for this
  // channel (data, window, EOF, close, exit), wherever in the loop that happens.
  ChannelRelay(ssh_channel relayed, int socket, bool* owner_flag);
  ChannelRelay(const ChannelRelay&) = delete;
  ChannelRelay& operator=(const ChannelRelay&) = delete;
  ~ChannelRelay();

  ssh_channel channel = nullptr;  // none once the session has freed it
  int fd = -1;
  bool* stirred = nullptr;
  ssh_channel_callbacks_struct callbacks{};
  RelayBytes to_fd;
  RelayBytes to_channel;
  bool fd_ended = false;
  bool channel_ended = false;
  bool eof_sent = false;
  bool write_shut = false;
  // At the connection's end: a local end that is gone still waits for the
  // server's end of the channel, so what it sent last (a tunnelled
  // connection's disconnect) has reached the far side before ours goes.
  bool draining = false;
  bool tunnel = false;  // carries the next hop of a jump chain
  std::unique_ptr<Ending> ending;  // command and subsystem channels only
  std::size_t since_grown = 0;     // output passed on since the window was last grown
  std::string connecting;          // the local target while its connect is under way
  std::chrono::steady_clock::time_point connect_since;

  void stir() { *stirred = true; }
  void track_ending() { ending = std::make_unique<Ending>(); }
  // What the owner's poll waits for on the local socket.
  short poll_events() const;
  // False once the channel is done with or either side failed.
  bool serve();

 private:
  // serve()'s steps, inline there as they were while the relay was defined in one piece.
  inline bool drain_errors(std::array<char, 32 * 1024>& buffer);
  inline int read_output();
  inline bool ended();
  inline bool connect_settled();
};

// Work for the owner thread, answered once it has run there; a connection
// that ends first drops it.
template <class T>
T SshConnection::call(std::function<T()> work) {
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
  auto answer = task->get_future();
  post([task] { (*task)(); });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return Error{"SSH connection is closed"};
  }
}

}  // namespace corvix::ssh
