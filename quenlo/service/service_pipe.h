// The service's end of the service pipe: two listening sockets (the two
// variants) in a private folder, a thread per connection, the token and peer
// checks, and the heartbeat record that the supervision loop reads.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace quenlo::service {

struct PipeVariant {
  std::string_view label;
  std::string_view socket_name;
};
inline constexpr std::array<PipeVariant, 2> kPipeVariants{{
    {"无完整性标签", "ZembrikDeskProto"},
    {"Medium 标签", "ZembrikDeskProtoAlt"},
}};

// "$XDG_RUNTIME_DIR/quenlo" of the agent's user, where both sockets live.
std::filesystem::path pipe_folder(const std::filesystem::path& runtime_dir);
std::filesystem::path pipe_folder();

inline constexpr std::chrono::seconds kFirstLineLimit{5};
inline constexpr std::size_t kConnectionsPerVariant = 8;

// One accepted connection. Shared by its handler and a STOP sender: the
// descriptor is closed only when both have let go, so a write never lands on
// a closed or reused descriptor.
class PipeConnection {
 public:
  PipeConnection(platform::UniqueFd fd, int variant) : fd_(std::move(fd)), variant_(variant) {}
  int fd() const { return fd_.get(); }
  int variant() const { return variant_; }
  zembrik::Status write_line(std::string_view text);
  // Ends reads and writes on the connection; the descriptor stays until the last holder goes.
  void shut();

 private:
  platform::UniqueFd fd_;
  int variant_;
  std::mutex write_lock_;
  bool shut_ = false;
};

// Milliseconds of a monotonic clock.
using MonotonicMs = std::function<std::uint64_t()>;
MonotonicMs steady_ms();

struct HeartbeatView {
  std::uint32_t count = 0;
  std::uint64_t last_tick = 0;
  std::string last_line;
  std::uint32_t last_prog = 0;
  int active_variant = -1;
};

// Who may connect: the launched agent's user and, once known, its process.
struct ExpectedPeer {
  uid_t uid = 0;
  std::optional<pid_t> pid;
};

class ServicePipe {
 public:
  using Log = std::function<void(std::string_view)>;
  // Sockets in `folder` (created 0700 when missing), owned by the peer's uid.
  ServicePipe(std::filesystem::path folder, ExpectedPeer peer, Log log, MonotonicMs clock = steady_ms());
  ~ServicePipe();
  ServicePipe(const ServicePipe&) = delete;
  ServicePipe& operator=(const ServicePipe&) = delete;

  // Creates both sockets and their listening threads; a variant whose socket
  // cannot be made is logged and stays unavailable.
  void start();
  // Closes the sockets and every connection, and waits for the threads.
  void stop();

  void set_token(std::string token);
  void set_expected_peer(ExpectedPeer peer);
  // STOP on the connection that sent HELLO last, when it is still open.
  void send_stop();
  HeartbeatView heartbeat() const;
  // Forgets the heartbeat of the agent that was let go (not the last line and progress).
  void reset_heartbeat();

 private:
  void serve(std::size_t variant);
  void handle(const std::shared_ptr<PipeConnection>& connection);
  bool peer_allowed(int fd, std::string& who) const;
  bool token_matches(std::string_view line) const;
  void log(std::string_view message) const { log_(message); }

  std::filesystem::path folder_;
  Log log_;
  MonotonicMs clock_;

  mutable std::mutex peer_lock_;
  ExpectedPeer peer_;
  mutable std::mutex token_lock_;
  std::string token_;

  std::atomic<std::uint32_t> count_{0};
  std::atomic<std::uint64_t> last_tick_{0};
  std::atomic<std::uint32_t> last_prog_{0};
  mutable std::mutex line_lock_;
  std::string last_line_;
  mutable std::mutex active_lock_;
  std::shared_ptr<PipeConnection> active_;

  std::mutex threads_lock_;
  bool stopping_ = false;
  std::vector<platform::UniqueFd> listeners_;
  std::vector<std::thread> listener_threads_;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers_;
  std::vector<std::weak_ptr<PipeConnection>> connections_;
  std::array<std::atomic<std::size_t>, kPipeVariants.size()> open_{};
};

}  // namespace quenlo::service
