// One SSH connection and its owner: a libssh session in non-blocking mode that
// only the connection's own thread touches. Callers hand it work through a
// queue and wait for the answer; every wait on the server has a time limit,
// and a slow or silent server stalls nobody but the caller of that connection.
// Besides the queued work the owner serves, in one poll loop: the shell
// channel (input, size changes, output, end), the tunnels that carry the next
// hop of a jump chain, agent channels, command and subsystem channels, and
// the keepalive.
#pragma once

#include <libssh/libssh.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base.h"
#include "platform/unique_fd.h"

struct ssh_callbacks_struct;
struct ssh_channel_callbacks_struct;

namespace corvix::ssh {

struct HopSettings {
  std::string host;
  std::uint16_t port = 22;
  std::string user;
  std::string label;                                // "target host" or a jump host's label
  std::optional<std::string> expected_fingerprint;  // the saved fingerprint for this hop
  bool agent_forwarding = false;                    // serve agent channels (the target of a tab that asks)
  std::chrono::milliseconds limit{15000};           // for the TCP connect and the key exchange
};

// What the shell channel reports, on the owner thread.
struct ShellSink {
  std::string tab;  // names the shell in log lines
  std::function<void(std::string_view bytes)> on_data;
  std::function<void(int exit_code)> on_end;  // -1 without an exit status or after a signal
  // While it answers true the channel is left unread: the server's window fills and it waits.
  std::function<bool()> held;
};

// How a command or subsystem channel ended.
struct RemoteExit {
  std::optional<int> status;  // absent when the server sent none
  std::string signal;         // the signal that ended it ("KILL"), if one did
  std::string errors;         // its standard error, at most SshConnection::kErrorsLimit bytes
};

// A command or subsystem on a session channel of its own, relayed to a local
// socket (non-blocking, close-on-exec). Shutting down the socket's writing
// sends EOF; closing it ends the channel. `exit` is ready once the channel has
// ended, on the server's close or when the connection goes.
struct RemoteChannel {
  platform::UniqueFd stream;
  std::future<RemoteExit> exit;
};

// Where a direct-tcpip channel says its connection came from.
struct TunnelOrigin {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
};

// A direct-tcpip channel for a local socket that was accepted here.
struct TunnelRequest {
  std::string host;
  std::uint16_t port = 0;
  TunnelOrigin origin;
  std::string greeting;  // written to the local socket first, once the channel is open
  std::string refusal;   // written to it instead when the channel cannot be opened
  std::function<void(const std::string& why)> on_refused;  // on the owner thread; keep it short
};

// The local end of a remote forward, resolved beforehand so that the owner
// only starts a non-blocking connect to it.
struct LocalTarget {
  sockaddr_storage address{};
  socklen_t length = 0;
  std::string text;  // "host:port" as the forward names it, for the log
};

// Code that runs on the owner thread: the session and the wait for a
// non-blocking libssh call.
class SessionDriver {
 public:
  virtual ~SessionDriver() = default;
  virtual ssh_session session() = 0;
  // Calls `step` again while it answers `again`, waiting for the socket;
  // fails when the limit passes or the connection is being closed.
  virtual Result<int> drive(const std::function<int()>& step, int again, std::chrono::milliseconds limit) = 0;
  virtual bool closing() const = 0;
};

class SshConnection final : private SessionDriver {
 public:
  static constexpr std::chrono::seconds kStepLimit{15};
  static constexpr std::chrono::seconds kKeepaliveAfter{30};
  static constexpr int kKeepaliveMisses = 3;
  static constexpr std::size_t kErrorsLimit = 64 * 1024;

  // Every wait gives up soon after `abandoned` (when given) turns true.
  explicit SshConnection(std::shared_ptr<const std::atomic<bool>> abandoned = nullptr);
  // Ends the connection: queued work is dropped, the session disconnected
  // (reason 11, by application), the thread joined. Output still queued for
  // the server is flushed for at most the close limit.
  ~SshConnection() override;
  void set_close_limit(std::chrono::milliseconds limit) { close_limit_ = limit; }
  SshConnection(const SshConnection&) = delete;
  SshConnection& operator=(const SshConnection&) = delete;

  // Over TCP, or over `stream` (a socket whose far end is a tunnel; taken
  // over either way): version and key exchange, then the host-key check.
  // `context` prefixes a generic failure ("SSH connection failed" over TCP).
  Status handshake(const HopSettings& hop, std::optional<int> stream, const std::string& context);
  // Runs `work` on the owner thread with the connected session.
  Status with_session(std::function<Status(SessionDriver&)> work);
  // A direct-tcpip channel to host:port, relayed to one end of a socket pair;
  // the other end is returned for the next hop's handshake.
  Result<int> open_tunnel(const std::string& host, std::uint16_t port);
  // The same for `local` (taken over): returns at once; the owner opens the
  // channel and relays it, or writes the refusal and closes the socket.
  void relay_tunnel(platform::UniqueFd local, TunnelRequest request);
  // Asks the server to listen on address:port ("tcpip-forward"); every
  // connection it takes there is relayed to `target`. Forwarded channels for
  // ports this connection did not ask for are refused; a connection to the
  // target that fails (at once, or within the step limit) is logged as a
  // warning and its channel closed. Answers the bound port.
  Result<std::uint16_t> listen_remote(const std::string& address, std::uint16_t port, const LocalTarget& target);
  // "cancel-tcpip-forward", waiting at most `limit` for the answer.
  Status cancel_remote(const std::string& address, std::uint16_t port, std::chrono::milliseconds limit);
  // A session channel with agent forwarding (when asked), a pty
  // "xterm-256color" of cols x rows and a shell; output goes to `sink`.
  Status open_shell(std::uint16_t cols, std::uint16_t rows, bool agent_forwarding, ShellSink sink);

  // The prefixes of a refused channel and of a refused exec or subsystem request.
  struct ChannelFailures {
    std::string open;     // the channel was refused
    std::string request;  // the exec or subsystem request was
  };
  // `command` run by the server's shell for the signed-in user. Fails with
  // "SSH connection is disconnected", "Failed to open remote command channel: …"
  // or "Failed to execute remote command: …" (or the prefixes of `failures`);
  // one holding a NUL byte is refused.
  Result<RemoteChannel> open_exec(const std::string& command,
                                  const ChannelFailures& failures = {"Failed to open remote command channel: ",
                                                                     "Failed to execute remote command: "});
  // A subsystem such as "sftp": "Failed to open SFTP channel: …" or
  // "Failed to request SFTP subsystem: …".
  Result<RemoteChannel> open_subsystem(const std::string& name);

  // Queued for the shell in call order; false once the shell has ended. The
  // first write after the connection was lost under a shell is taken and
  // fails as the writer's ("[SSH] writer failed to write (tab=…)").
  bool write(std::string_view bytes);
  bool resize(std::uint16_t cols, std::uint16_t rows);

 private:
  struct ChannelRelay;
  static constexpr std::chrono::milliseconds kEofGrace{2000};  // for the exit status and close that follow EOF

  // The owner thread: its work queue, its loop and the end.
  template <class T>
  T call(std::function<T()> work);
  void post(std::function<void()> task);
  void run();
  void serve_once();
  // Whether the connection still stands; a loss libssh has seen ends it here.
  bool alive();
  void keepalive();
  Status request(const std::function<int()>& step);
  Result<ssh_channel> open_session_channel();
  void drain_relays(std::chrono::milliseconds limit);
  void teardown();

  // The shell channel.
  void serve_shell();
  int exit_status();
  // Hands the batched shell output to the sink.
  void pass_shell_output();
  void end_shell(int exit_code);
  // The same for a connection that is gone (with the status as received
  // unless given): the next write is the writer's failure.
  void lose_shell(std::optional<int> exit_code = std::nullopt);

  // Channels relayed to local sockets.
  void serve_relays();
  ChannelRelay& add_relay(ssh_channel channel, int fd);

  // Tunnels and forwards: direct-tcpip, forwarded-tcpip and agent channels.
  Result<ssh_channel> open_direct(const std::string& host, std::uint16_t port, const TunnelOrigin& origin);
  void serve_forwarded();
  static ssh_channel on_agent_channel(ssh_session session, void* self);

  // Command and subsystem channels.
  Result<RemoteChannel> open_remote(const ChannelFailures& failures, const std::function<int(ssh_channel)>& start);

  // SessionDriver
  ssh_session session() override { return session_; }
  Result<int> drive(const std::function<int()>& step, int again, std::chrono::milliseconds limit) override;
  bool closing() const override { return stopping_ || (abandoned_ && *abandoned_); }
  std::string last_error() const;

  int wake_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<std::chrono::milliseconds> close_limit_{std::chrono::milliseconds(500)};
  const std::shared_ptr<const std::atomic<bool>> abandoned_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::string input_;                                       // typed, not yet handed to the owner
  std::vector<std::pair<std::uint16_t, std::uint16_t>> resizes_;
  bool shell_open_ = false;                                 // under mutex_
  // The tab of a shell that ended with its connection, until the first write
  // after; under mutex_.
  std::optional<std::string> lost_shell_;

  // Owner thread only.
  ssh_session session_ = nullptr;
  int socket_fd_ = -1;  // the session's socket, ours to close
  std::pair<dev_t, ino_t> socket_id_{};  // which file it is, by device and inode
  ssh_event event_ = nullptr;  // takes in whatever the server sends, for every channel
  std::unique_ptr<ssh_callbacks_struct> callbacks_;
  bool connected_ = false;
  bool agent_forwarding_ = false;
  ssh_channel shell_ = nullptr;
  std::unique_ptr<ssh_channel_callbacks_struct> channel_callbacks_;
  std::optional<int> exit_code_;  // from the server's exit-status
  ShellSink sink_;
  std::string to_shell_;
  std::string shell_batch_;  // output read and not yet passed on
  std::chrono::steady_clock::time_point batch_since_;
  std::optional<std::chrono::steady_clock::time_point> eof_at_;
  std::vector<std::unique_ptr<ChannelRelay>> relays_;
  bool stirred_ = false;  // a channel took in something since the last wait
  std::map<std::uint16_t, LocalTarget> remote_routes_;  // listen port -> local end
  std::chrono::steady_clock::time_point last_heard_;
  std::chrono::steady_clock::time_point last_keepalive_;
  int keepalives_unanswered_ = 0;

  std::thread thread_;  // started last
};

}  // namespace corvix::ssh
