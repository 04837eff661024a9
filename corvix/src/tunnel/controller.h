// The controller side of the relay tunnels: a loopback listener per open
// tunnel, each accepted connection carried to the device through its own
// controller data channel and pumped by a byte pump.
//
// The listener serves processes of our own user only (the connecting socket's
// owner as the kernel reports it) and at most `max_connections` connections
// at a time. Finished connections leave the tunnel's table at once. A tunnel
// whose accept fails reports "error" and leaves the registry.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "account/records.h"
#include "core/base.h"
#include "net/ws/base_url.h"
#include "tunnel/timing.h"

namespace corvix {
class App;
}

namespace corvix::tunnel {

struct ControllerTunnelParams {
  ws::BaseUrl base;
  std::string sid;
  std::string ticket;
  std::string device_id;  // as given, not encoded
  std::uint16_t target_port = 0;
  std::uint16_t local_port = 0;
};

struct OpenTunnelRequest {
  std::string sid;
  std::string ticket;
  std::string device_id;
  std::optional<std::uint16_t> target_port;
  std::optional<std::string> base_url;
};

// The code of a "closed" event for a connection that broke (a read or write
// failure, a dead link) rather than ended.
inline constexpr std::string_view kConnectionLost = "connection_lost";
// The code of the "error" event of a tunnel whose listener failed.
inline constexpr std::string_view kAcceptFailed = "accept_failed";

// (code, message) of a failed relay connection: the service error body of the
// failure text, else ("transport_error", the whole text).
std::pair<std::string, std::string> tunnel_error_from_body(std::string_view failure);

using TunnelEventSink = std::function<void(const TunnelEvent&)>;

class TunnelController {
 public:
  struct Options {
    Timing timing;
    std::size_t max_connections = 16;  // per tunnel, at a time
  };

  // Tasks run on strands of `runtime`; events go to `emit` from any thread.
  TunnelController(boost::asio::any_io_executor runtime, TunnelEventSink emit, Options options);
  // Closes every tunnel.
  ~TunnelController();
  TunnelController(const TunnelController&) = delete;
  TunnelController& operator=(const TunnelController&) = delete;

  // The program's one controller, its events as "devices:tunnel".
  static TunnelController& of(App& app);

  // The local port of the new tunnel, or the command's error text.
  Result<std::uint16_t> open(const OpenTunnelRequest& request);
  // Whether a tunnel had this local port; its connections are cut at once.
  bool close(std::uint16_t port);
  void close_all();

  struct Registry;

 private:
  boost::asio::any_io_executor runtime_;
  TunnelEventSink emit_;
  Options options_;
  std::shared_ptr<Registry> registry_;
};

}  // namespace corvix::tunnel
