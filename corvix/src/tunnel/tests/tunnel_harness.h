// What the tunnel tests share: the loopback relay's events and control lines,
// an echo server, plain TCP clients, and an agent and a controller on one
// runtime, configured for the relay.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "child_process.h"
#include "loopback_port.h"
#include "tunnel/byte_pump.h"
#include "tunnel/agent.h"
#include "tunnel/controller.h"

namespace corvix::tunnel::testing {

using namespace std::chrono_literals;
using corvix::testing::eventually;

inline std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A connected loopback TCP client, close-on-exec.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Ends the sending side; reads go on.
  void end_sending() { ::shutdown(fd_, SHUT_WR); }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Exactly `count` bytes within the limit; fewer when the stream ends or the time runs out.
  std::string receive(std::size_t count, std::chrono::milliseconds limit = 20s) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[65536];
    while (got.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - got.size()), 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Up to `count` bytes into `out`, once there are some within the limit; 0
  // when the stream ends or the time runs out.
  std::size_t receive_some(char* out, std::size_t count, std::chrono::milliseconds limit = 20s) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return 0;
    const ssize_t n = ::recv(fd_, out, count, 0);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  // Whether the peer ends the stream (or resets it) within the limit.
  bool sees_end(std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
    }
  }

 private:
  int fd_ = -1;
};

// Echoes every connection's bytes until it ends (or, made as a sink, only
// takes them), counting what it received.
class EchoServer {
 public:
  enum class Mode { echo, sink };
  explicit EchoServer(Mode mode = Mode::echo) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_, 16);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this, mode] {
      for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        connections_.push_back(fd);
        echoes_.emplace_back([this, fd, mode] {
          char buffer[65536];
          for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received_ += static_cast<std::size_t>(n);
            if (mode == Mode::echo && ::send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
          }
          ::shutdown(fd, SHUT_RDWR);
        });
      }
    });
  }
  ~EchoServer() {
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    std::lock_guard lock(mutex_);
    for (const int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    for (auto& echo : echoes_) echo.join();
    for (const int fd : connections_) ::close(fd);
  }
  std::uint16_t port() const { return port_; }
  std::size_t received() const { return received_; }

 private:
  std::atomic<std::size_t> received_{0};
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> echoes_;
};

// The relay's event lines, read from its events file.
class RelayEvents {
 public:
  RelayEvents() : path_(env("ZEMBRIK_TEST_RELAY_EVENTS")) {}
  std::vector<std::string> lines() const {
    std::ifstream file(path_);
    std::vector<std::string> all;
    for (std::string line; std::getline(file, line);) all.push_back(line);
    return all;
  }
  // The first line from `from` on that contains `part`; its index.
  std::optional<std::size_t> wait_containing(std::string_view part, std::size_t from = 0,
                                             std::chrono::milliseconds limit = 20s) const {
    std::optional<std::size_t> found;
    eventually(
        [&] {
          const auto all = lines();
          for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].find(part) != std::string::npos) return (found = i), true;
          return false;
        },
        limit);
    return found;
  }
  std::size_t count_containing(std::string_view part) const {
    std::size_t n = 0;
    for (const auto& line : lines()) n += line.find(part) != std::string::npos;
    return n;
  }
  // When the relay wrote line `index` ("... at=<ns>"): the same clock as this
  // process's steady clock, so unlike the time a poll sees the line it does not
  // move with how late the test looked.
  std::optional<std::chrono::steady_clock::time_point> time_of(std::size_t index) const {
    const auto all = lines();
    if (index >= all.size()) return std::nullopt;
    const std::string& line = all[index];
    const auto at = line.rfind(" at=");
    std::chrono::steady_clock::rep ticks = 0;
    if (at == std::string::npos ||
        std::from_chars(line.data() + at + 4, line.data() + line.size(), ticks).ec != std::errc())
      return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
  }

 private:
  std::string path_;
};

// One control line to the relay; its answer.
inline std::string relay_control(const std::string& line) {
  Client client(static_cast<std::uint16_t>(std::stoi(env("ZEMBRIK_TEST_RELAY_TCP"))));
  if (!client.connected() || !client.send("CTL " + line + "\n")) return "";
  std::string answer;
  for (std::string piece; (piece = client.receive(1, 10s)).size() == 1 && piece != "\n";) answer += piece;
  return answer;
}

// Log lines of the tunnel target, kept for the test to look at.
class LogLines {
 public:
  LogLines() {
    log::set_filter(*log::parse_filter("corvix_lib::tunnel=debug"));
    log::set_sink([this](log::Level, std::string_view, std::string_view message) {
      const auto now = std::chrono::steady_clock::now();
      std::lock_guard lock(mutex_);
      lines_.emplace_back(message);
      times_.push_back(now);
    });
  }
  ~LogLines() { log::set_sink({}); }
  std::size_t count_containing(std::string_view part) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& line : lines_) n += line.find(part) != std::string::npos;
    return n;
  }
  bool wait_containing(std::string_view part, std::chrono::milliseconds limit = 20s) {
    return wait_logged(part, limit).has_value();
  }
  // When the first line containing `part` was logged, once there is one.
  std::optional<std::chrono::steady_clock::time_point> wait_logged(std::string_view part,
                                                                   std::chrono::milliseconds limit = 20s) {
    std::optional<std::chrono::steady_clock::time_point> logged;
    eventually(
        [&] {
          std::lock_guard lock(mutex_);
          for (std::size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].find(part) != std::string::npos) return (logged = times_[i]), true;
          return false;
        },
        limit);
    return logged;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

// Events of the controller, kept in order.
class EventLog {
 public:
  TunnelEventSink sink() {
    return [this](const TunnelEvent& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
    };
  }
  std::vector<TunnelEvent> all() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::optional<TunnelEvent> wait_for(std::uint16_t port, std::string_view state, std::size_t nth = 0,
                                      std::chrono::milliseconds limit = 20s) {
    std::optional<TunnelEvent> found;
    eventually(
        [&] {
          std::size_t seen = 0;
          for (const auto& event : all())
            if (event.port == port && event.state == state && seen++ == nth) return (found = event), true;
          return false;
        },
        limit);
    return found;
  }

 private:
  std::mutex mutex_;
  std::vector<TunnelEvent> events_;
};

// The relay's devices base address.
inline std::string relay_service_url() { return "http://127.0.0.1:" + env("ZEMBRIK_TEST_RELAY_WS"); }

// An agent for one device id on its own runtime, until destroyed.
class AgentRun {
 public:
  AgentRun(std::string device, Timing timing, PortPolicy ports, AgentHooks hooks = {}) {
    if (!hooks.credential) hooks.credential = [device] { return std::optional<std::string>(device); };
    if (!hooks.publish_ready) hooks.publish_ready = [this](bool ready) { ready_ = ready; };
    if (!hooks.repair) hooks.repair = [](std::uint16_t) -> Result<std::string> { return Error{"修复失败"}; };
    if (!hooks.bootstrap) hooks.bootstrap = []() -> Result<std::string> { return Error{"not supported on this platform"}; };
    auto config = std::make_shared<AgentConfig>();
    config->base = ws::parse_base_url(relay_service_url() + "/api/devices").value();
    config->timing = timing;
    config->ports = std::move(ports);
    config->hooks = std::move(hooks);
    config->blocking = blocking_.get_executor();
    boost::asio::co_spawn(boost::asio::make_strand(runtime_), tunnel_agent_supervisor(config, stop_),
                          boost::asio::detached);
  }
  // Every task of the agent ends before the pools go.
  ~AgentRun() {
    stop_->stop();
    runtime_.join();
    blocking_.join();
  }
  bool ready() const { return ready_; }

 private:
  boost::asio::thread_pool runtime_{2};
  boost::asio::thread_pool blocking_{2};
  std::shared_ptr<AgentStop> stop_ = std::make_shared<AgentStop>();
  std::atomic<bool> ready_{false};
};

}  // namespace corvix::tunnel::testing
