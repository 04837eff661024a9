// A tab's local and dynamic (SOCKS5) forwards: listening sockets served by one
// acceptor thread off the connection's owner. Each accepted connection is
// handed to the connection as a direct-tcpip channel; SOCKS handshakes are
// read without blocking, each within its own time limit. The listeners never
// stop accepting: with every handshake slot taken, a new connection takes the
// slot of the handshake that has been idle longest. Dropping the object stops
// accepting at once; forwarded connections already open run on.
#pragma once

#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "ssh/connection/ssh_connection.h"
#include "ssh/forward/forward_report.h"
#include "ssh/forward/socks5.h"
#include "state/tab_config.h"

namespace corvix::ssh {

class ForwardListeners {
 public:
  static constexpr std::chrono::seconds kHandshakeLimit{10};
  static constexpr std::size_t kPendingLimit = 64;  // SOCKS handshakes at once

  // The enabled "local" and "dynamic" forwards that bind; a forward that does
  // not is reported and skipped. None when nothing listens.
  static std::unique_ptr<ForwardListeners> start(SshConnection& connection, const ForwardReport& report,
                                                 const std::vector<SshPortForward>& forwards);
  ~ForwardListeners();
  ForwardListeners(const ForwardListeners&) = delete;
  ForwardListeners& operator=(const ForwardListeners&) = delete;

 private:
  struct Listener {
    platform::UniqueFd fd;
    std::string address;  // as logged: host:port
    bool dynamic = false;
    std::string target_host;
    std::uint16_t target_port = 0;
  };
  struct Handshake {
    platform::UniqueFd fd;
    TunnelOrigin origin;
    Socks5Handshake socks;
    std::chrono::steady_clock::time_point deadline;
    std::chrono::steady_clock::time_point last_active;
  };

  ForwardListeners(SshConnection& connection, std::string tab, std::vector<Listener> listeners);
  void run();
  bool accept_on(Listener& listener);
  bool serve(Handshake& handshake);
  void make_room_for_a_handshake();
  void relay(platform::UniqueFd fd, const TunnelOrigin& origin, const std::string& host, std::uint16_t port,
             bool socks);

  SshConnection& connection_;
  const std::string tab_;
  std::vector<Listener> listeners_;
  std::list<Handshake> handshakes_;
  platform::UniqueFd stop_;
  std::thread thread_;  // started last
};

}  // namespace corvix::ssh
