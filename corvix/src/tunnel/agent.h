// The device side of the relay tunnels: one control channel to the relay,
// kept open with a back-off between sessions, and for each "dial" a loopback
// connection joined to a new agent data channel.
//
// The control channel has one reader, the session; every frame sent on it
// goes through the WebSocket client's one queue of whole frames, so the
// session's own Pings, and the dial and bootstrap answers of other tasks,
// never interleave. Dials and bootstraps run as tasks of their own: the
// reader goes on reading, and the relay's Pings are answered, while they run.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/base.h"
#include "net/ws/base_url.h"
#include "tunnel/timing.h"

namespace corvix {
class App;
}

namespace corvix::tunnel {

// The local ports that a dial may reach: 3389 and the ports the user enabled.
class PortPolicy {
 public:
  PortPolicy() = default;
  explicit PortPolicy(std::set<std::uint16_t> enabled);
  // A comma-separated list of decimal ports (the ZEMBRIK_TUNNEL_PORTS
  // setting); items that are no port from 1 to 65535 are left out.
  static PortPolicy from_setting(std::string_view text);
  // From ZEMBRIK_TUNNEL_PORTS.
  static PortPolicy from_env();

  bool allows(std::uint16_t port) const { return port == 3389 || enabled_.count(port) > 0; }

 private:
  std::set<std::uint16_t> enabled_;
};

// What the agent needs of the rest of the program. The blocking ones run on
// the configuration's blocking pool.
struct AgentHooks {
  std::function<std::optional<std::string>()> credential;  // the device credential, if any (blocking)
  std::function<void(bool)> publish_ready;                  // relay_ready of the agent status
  std::function<Result<std::string>(std::uint16_t)> repair;  // Remote Desktop repair for a port: its log (blocking)
  std::function<Result<std::string>()> bootstrap;            // the unattended enable step: its log (blocking)
};

// Hooks for this platform: the stored device credential; the repair and the
// bootstrap answer "not supported on this platform"; readiness is not
// published anywhere.
AgentHooks platform_agent_hooks();

struct AgentConfig {
  ws::BaseUrl base;
  Timing timing;
  PortPolicy ports;
  AgentHooks hooks;
  boost::asio::any_io_executor blocking;  // where the blocking hooks run
  std::size_t max_channels = 64;          // dials in progress and data channels open, at most
};

// The delay between control sessions: 3 s, doubled up to 30 s after each
// session that reached its hello and lasted under 30 whole seconds.
struct Backoff {
  std::uint64_t delay = 3;  // seconds
  std::uint32_t short_count = 0;

  // After a session: the next delay; true when the many-instances warning is
  // due (the third short session in a row).
  bool after_session(bool connected, std::uint64_t lasted_seconds);
  // After the relay turned the credential down: the delay doubles up to 30 s
  // as well, so a device the service forgot does not knock every 3 s. True
  // for the first refusal of a row (the one worth a log line).
  bool after_refusal();
  std::uint32_t refused_count = 0;
};

// The loopback connect of a dial, within the limit: the host must be
// "127.0.0.1", "localhost" or "::1" (byte for byte), the connection is made to
// 127.0.0.1. Fails with the texts the relay is told.
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> dial_loopback(std::string_view host, std::uint16_t port,
                                                                           std::chrono::milliseconds limit);

// Ends an agent: the supervisor's loop, its control channel and every data
// channel it opened. Thread-safe.
class AgentStop {
 public:
  void stop();
  bool stopped() const { return stopped_; }
  // Runs `closer` at the stop (at once when stopped already); the id takes it back.
  std::uint64_t on_stop(std::function<void()> closer);
  void forget(std::uint64_t id);

 private:
  std::mutex mutex_;
  std::atomic<bool> stopped_{false};
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, std::function<void()>> closers_;
};

// One control session: success when the relay closed the channel, else the
// failure text. `connected` becomes true once the hello has arrived. Data
// channels it started live on after it, until their own end or the stop.
boost::asio::awaitable<Status> tunnel_agent_session(std::shared_ptr<const AgentConfig> config,
                                                    std::shared_ptr<AgentStop> stop, std::string credential,
                                                    bool& connected);

// Control sessions one after the other until stopped.
boost::asio::awaitable<void> tunnel_agent_supervisor(std::shared_ptr<const AgentConfig> config,
                                                     std::shared_ptr<AgentStop> stop);

// Starts the supervisor on the program's runtime for the devices base address;
// logs and starts nothing when the address does not parse. Ends with the program.
void start_tunnel_agent(App& app, AgentHooks hooks);

}  // namespace corvix::tunnel
