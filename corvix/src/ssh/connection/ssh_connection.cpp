#include "ssh/connection/ssh_connection.h"

#include <libssh/callbacks.h>
#include <libssh/server.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "core/output_bursts.h"
#include "ssh/connection/host_key.h"
#include "ssh/connection/known_hosts.h"
#include "ssh/connection/relay_bytes.h"
#include "ssh/connection/tcp_connect.h"
#include "ssh/log_target.h"

namespace corvix::ssh {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kRelayBuffer = 256 * 1024;  // per direction, before reading pauses
constexpr std::size_t kBulkWindow = 8 << 20;      // a channel's window once it carries a bulk download
constexpr std::uint32_t kReadPiece = 32 * 1024;   // a channel read while its window is libssh's own
constexpr milliseconds kIdlePoll{1000};
constexpr milliseconds kEofGrace{2000};  // for the exit status and close that follow EOF
constexpr milliseconds kDrainLimit{500};  // for the relays at the end
constexpr milliseconds kWritableWait{50};  // for the socket to take the disconnect at the end

bool hung_up(int fd) {
  pollfd p{fd, 0, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

void init_libssh() {
  static const int done = ssh_init();
  (void)done;
}

KnownHosts known_hosts_answer(ssh_session session) {
  switch (ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK:
      return KnownHosts::listed;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
      return KnownHosts::contradicted;
    default:
      return KnownHosts::unknown;
  }
}

// The server's host key; the caller frees it.
Result<ssh_key> server_key(ssh_session session) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK) return Error{"the server sent no host key"};
  return key;
}

// The user's agent socket, close-on-exec and non-blocking; the error names
// the socket and why it cannot be reached.
Result<int> connect_agent() {
  const char* path = std::getenv("SSH_AUTH_SOCK");
  if (!path || !*path) return Error{"SSH_AUTH_SOCK is not set"};
  sockaddr_un address{};
  if (std::strlen(path) >= sizeof(address.sun_path)) return Error{std::string(path) + ": the path is too long"};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Error{std::string(path) + ": " + std::strerror(errno)};
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 && errno != EINPROGRESS) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    return Error{std::string(path) + ": " + why};
  }
  return fd;
}

}  // namespace

// A channel relayed to a local socket in both directions. A command or
// subsystem channel also keeps its standard error and how it ended.
struct SshConnection::ChannelRelay {
  struct Ending {
    std::promise<RemoteExit> promise;
    RemoteExit exit;
    std::optional<Clock::time_point> eof_at;
  };

  // `stirred` is the owner's: set whenever libssh takes in something for this
  // channel (data, window, EOF, close, exit), wherever in the loop that happens.
  ChannelRelay(ssh_channel relayed, int socket, bool* owner_flag) : channel(relayed), fd(socket), stirred(owner_flag) {
    callbacks.userdata = this;
    // Returning 0 leaves the data in libssh's buffer for serve().
    callbacks.channel_data_function = [](ssh_session, ssh_channel, void*, std::uint32_t, int, void* self) {
      return static_cast<ChannelRelay*>(self)->stir(), 0;
    };
    callbacks.channel_eof_function = [](ssh_session, ssh_channel, void* self) {
      static_cast<ChannelRelay*>(self)->stir();
    };
    callbacks.channel_close_function = [](ssh_session, ssh_channel, void* self) {
      static_cast<ChannelRelay*>(self)->stir();
    };
    callbacks.channel_write_wontblock_function = [](ssh_session, ssh_channel, std::uint32_t, void* self) {
      return static_cast<ChannelRelay*>(self)->stir(), 0;
    };
    callbacks.channel_exit_status_function = [](ssh_session, ssh_channel, int status, void* self) {
      auto* relay = static_cast<ChannelRelay*>(self);
      relay->stir();
      if (relay->ending) relay->ending->exit.status = status;
    };
    callbacks.channel_exit_signal_function = [](ssh_session, ssh_channel, const char* signal, int, const char*,
                                                const char*, void* self) {
      auto* relay = static_cast<ChannelRelay*>(self);
      relay->stir();
      if (relay->ending) relay->ending->exit.signal = signal && *signal ? signal : "unknown";
    };
    ssh_callbacks_init(&callbacks);
    ssh_set_channel_callbacks(channel, &callbacks);
  }
  ChannelRelay(const ChannelRelay&) = delete;
  ChannelRelay& operator=(const ChannelRelay&) = delete;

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
  Clock::time_point connect_since;

  ~ChannelRelay() {
    // libssh may keep a freed channel until the server's close: nothing of it may reach this relay after this.
    if (channel) {
      ssh_remove_channel_callbacks(channel, &callbacks);
      if (ssh_channel_is_open(channel)) ssh_channel_close(channel);
      ssh_channel_free(channel);
    }
    ::close(fd);
    if (ending) ending->promise.set_value(std::move(ending->exit));
  }

  void stir() { *stirred = true; }
  void track_ending() { ending = std::make_unique<Ending>(); }

  // Standard error is kept up to the limit and read past it, so that it never
  // holds up the channel's window.
  bool drain_errors(std::array<char, 32 * 1024>& buffer) {
    for (;;) {
      const int n = ssh_channel_read_nonblocking(channel, buffer.data(), static_cast<std::uint32_t>(buffer.size()), 1);
      if (n == SSH_ERROR) return false;
      if (n <= 0) return true;
      std::string& errors = ending->exit.errors;
      errors.append(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(n), kErrorsLimit - errors.size()));
    }
  }

  // Output onto the end of `to_fd` (answering its size), or what libssh answers.
  // libssh keeps a channel's window near 1.25 MB and tops it up once half of it
  // is used, so a bulk download stalls the server each time this thread falls
  // that far behind. A read that asks for more than the window and buffer hold
  // grows the window to that size: once a channel has passed on a quarter of
  // kBulkWindow since the window was last grown, one read asks for all of it.
  int read_output() {
    if (since_grown < kBulkWindow / 4) {
      const int n = ssh_channel_read_nonblocking(channel, to_fd.room(kReadPiece), kReadPiece, 0);
      if (n <= 0) return n;
      to_fd.grew(static_cast<std::size_t>(n));
      since_grown += static_cast<std::size_t>(n);
      return n;
    }
    const int n = ssh_channel_read_timeout(channel, to_fd.room(kBulkWindow), static_cast<std::uint32_t>(kBulkWindow), 0, 0);
    if (n == SSH_AGAIN) return 0;
    if (n <= 0) return n;
    to_fd.grew(static_cast<std::size_t>(n));
    since_grown = static_cast<std::size_t>(n);
    return n;
  }

  // A command's channel is done once its output has been passed on and its
  // exit status (or signal) has come; a server that sends neither gets a grace.
  bool ended() {
    if (ssh_channel_is_closed(channel) && to_fd.empty()) return true;
    if (!ending) return fd_ended && eof_sent && channel_ended && write_shut;
    if (!channel_ended || !to_fd.empty()) return false;
    if (ending->exit.status || !ending->exit.signal.empty()) return true;
    if (!ending->eof_at) ending->eof_at = Clock::now();
    return Clock::now() - *ending->eof_at > kEofGrace;
  }

  // A local connect under way: whether it has still to finish or has; false
  // (after the warning) once it failed or ran out of time.
  bool connect_settled() {
    if (connecting.empty()) return true;
    pollfd probe{fd, POLLOUT, 0};
    int error = 0;
    if (::poll(&probe, 1, 0) > 0) {
      socklen_t length = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    } else if (Clock::now() - connect_since > SshConnection::kStepLimit) {
      error = ETIMEDOUT;
    } else {
      return true;
    }
    if (error != 0) {
      log::warn(kTarget, "[SSH] remote forward connect " + connecting + " failed: " + std::strerror(error));
      return false;
    }
    connecting.clear();
    return true;
  }

  // False once the channel is done with or either side failed.
  bool serve() {
    if (!connect_settled()) return false;
    if (!connecting.empty()) return true;
    std::array<char, 32 * 1024> buffer;
    // Up to the buffer's limit per wake-up, read straight into it.
    while (!fd_ended && to_channel.size() < kRelayBuffer) {
      const std::size_t want = kRelayBuffer - to_channel.size();
      const ssize_t n = ::read(fd, to_channel.room(want), want);
      if (n > 0) to_channel.grew(static_cast<std::size_t>(n));
      else if (n == 0) fd_ended = true;
      else if (errno != EAGAIN && errno != EINTR) return false;
      else break;
    }
    if (!to_channel.empty()) {
      const int n = ssh_channel_write(channel, to_channel.data(), static_cast<std::uint32_t>(to_channel.size()));
      if (n < 0) return false;
      to_channel.consume(static_cast<std::size_t>(n));
    }
    if (fd_ended && to_channel.empty() && !eof_sent) {
      ssh_channel_send_eof(channel);
      eof_sent = true;
    }
    // A local end that was closed, not only shut for writing, ends the channel.
    // (Once this side has shut its own writing too, the socket reads as hung up.)
    if (fd_ended && to_channel.empty() && !write_shut && !draining && hung_up(fd)) return false;
    // Until the socket is full: a buffer passed on whole makes room for what
    // libssh still holds, and nothing else would wake the owner for that.
    for (bool full = true; full;) {
      while (!channel_ended && to_fd.size() < kRelayBuffer) {
        const int n = read_output();
        if (n > 0) continue;
        if (n == SSH_EOF || (n == 0 && ssh_channel_is_eof(channel))) channel_ended = true;
        else if (n < 0) return false;
        else break;
      }
      if (ending && !drain_errors(buffer)) return false;
      full = to_fd.size() >= kRelayBuffer;
      while (!to_fd.empty()) {
        const ssize_t n = ::send(fd, to_fd.data(), to_fd.size(), MSG_NOSIGNAL);
        if (n > 0) to_fd.consume(static_cast<std::size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR && draining) to_fd.clear();
        else if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        else break;
      }
      full = full && to_fd.empty();
    }
    if (channel_ended && to_fd.empty() && !write_shut) {
      ::shutdown(fd, SHUT_WR);
      write_shut = true;
    }
    return !ended();
  }
};

SshConnection::SshConnection(std::shared_ptr<const std::atomic<bool>> abandoned) : abandoned_(std::move(abandoned)) {
  init_libssh();
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  last_heard_ = last_keepalive_ = Clock::now();
  thread_ = std::thread([this] { run(); });
}

SshConnection::~SshConnection() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof(one));
  thread_.join();
  ::close(wake_fd_);
}

void SshConnection::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof(one));
}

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

std::string SshConnection::last_error() const {
  const char* text = session_ ? ssh_get_error(session_) : nullptr;
  return text && *text ? text : "connection closed";
}

Result<int> SshConnection::drive(const std::function<int()>& step, int again, milliseconds limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    const int rc = step();
    if (rc != again) return rc;
    if (closing()) return Error{"connection closed"};
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
    if (left.count() <= 0) return Error{"timed out after " + std::to_string(limit.count() / 1000) + "s"};
    std::array<pollfd, 2> fds{{{ssh_get_fd(session_), POLLIN, 0}, {wake_fd_, POLLIN, 0}}};
    if (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) fds[0].events |= POLLOUT;
    ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long>(left.count(), 200)));
    if (fds[0].revents) last_heard_ = Clock::now();
    if (fds[1].revents) {
      std::uint64_t drained = 0;
      (void)!::read(wake_fd_, &drained, sizeof(drained));
    }
  }
}

Status SshConnection::handshake(const HopSettings& hop, std::optional<int> stream, const std::string& context) {
  return call<Status>([this, &hop, stream, &context]() -> Status {
    int fd = -1;
    if (stream) {
      fd = *stream;
    } else {
      auto connected = tcp_connect(hop.host, hop.port, hop.limit, [this] { return closing(); });
      if (!connected) return connected.failure().with_context(context);
      fd = connected.value();
    }
    session_ = ssh_new();
    if (!session_) {
      ::close(fd);
      return Error{context + ": out of memory"};
    }
    const int no = 0;
    const long port = hop.port;
    const std::string known_file = known_hosts_path();
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(session_, SSH_OPTIONS_HOST, hop.host.c_str());
    ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
    if (!hop.user.empty()) ssh_options_set(session_, SSH_OPTIONS_USER, hop.user.c_str());
    ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, known_file.empty() ? "/nonexistent" : known_file.c_str());
    ssh_options_set(session_, SSH_OPTIONS_FD, &fd);  // libssh reads and writes it; teardown closes it
    socket_fd_ = fd;
    struct stat identity {};
    if (::fstat(fd, &identity) == 0) socket_id_ = {identity.st_dev, identity.st_ino};
    ssh_set_blocking(session_, 0);
    agent_forwarding_ = hop.agent_forwarding;
    callbacks_ = std::make_unique<ssh_callbacks_struct>();
    callbacks_->userdata = this;
    callbacks_->channel_open_request_auth_agent_function = &SshConnection::on_agent_channel;
    ssh_callbacks_init(callbacks_.get());
    ssh_set_callbacks(session_, callbacks_.get());

    const auto rc = drive([this] { return ssh_connect(session_); }, SSH_AGAIN, hop.limit);
    if (!rc || rc.value() != SSH_OK) return Error{context + ": " + (rc ? last_error() : rc.error())};
    const auto key = server_key(session_);
    if (!key) return key.failure().with_context(context);
    const auto fingerprint = key_fingerprint(key.value());
    const KnownHosts known = known_hosts_answer(session_);
    const auto listed = known == KnownHosts::contradicted ? listed_fingerprint(known_file, hop.host, hop.port, key.value())
                                                          : std::nullopt;
    ssh_key_free(key.value());
    if (!fingerprint) return fingerprint.failure().with_context(context);
    if (const auto verdict = judge_host_key(fingerprint.value(), hop.expected_fingerprint, known, listed))
      return Error{host_key_rejection(*verdict, hop.label)};
    event_ = ssh_event_new();
    if (!event_ || ssh_event_add_session(event_, session_) != SSH_OK) return Error{context + ": out of memory"};
    connected_ = true;
    last_heard_ = Clock::now();
    return {};
  });
}

Status SshConnection::with_session(std::function<Status(SessionDriver&)> work) {
  return call<Status>([this, &work]() -> Status {
    if (!alive()) return Error{"SSH connection is disconnected"};
    return work(*this);
  });
}

Result<ssh_channel> SshConnection::open_direct(const std::string& host, std::uint16_t port,
                                              const TunnelOrigin& origin) {
  if (!alive()) return Error{"SSH connection is disconnected"};
  ssh_channel channel = ssh_channel_new(session_);
  if (!channel) return Error{last_error()};
  const auto rc = drive(
      [&] { return ssh_channel_open_forward(channel, host.c_str(), port, origin.host.c_str(), origin.port); },
      SSH_AGAIN, kStepLimit);
  if (!rc || rc.value() != SSH_OK) {
    const std::string why = rc ? last_error() : rc.error();
    ssh_channel_free(channel);
    return Error{why};
  }
  return channel;
}

Result<int> SshConnection::open_tunnel(const std::string& host, std::uint16_t port) {
  return call<Result<int>>([this, &host, port]() -> Result<int> {
    const std::string failed = "Failed to open jump host tunnel: ";
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
      return Error{failed + std::strerror(errno)};
    auto channel = open_direct(host, port, {});
    if (!channel) {
      ::close(pair[0]);
      ::close(pair[1]);
      return Error{failed + channel.error()};
    }
    // The next hop's last words (its disconnect) must reach it before this
    // channel, and later this connection, ends.
    ChannelRelay& relay = add_relay(channel.value(), pair[0]);
    relay.draining = relay.tunnel = true;
    return pair[1];
  });
}

void SshConnection::relay_tunnel(platform::UniqueFd local, TunnelRequest request) {
  auto fd = std::make_shared<platform::UniqueFd>(std::move(local));
  auto shared = std::make_shared<TunnelRequest>(std::move(request));
  post([this, fd, shared] {
    auto channel = open_direct(shared->host, shared->port, shared->origin);
    if (!channel) {
      if (!shared->refusal.empty())
        (void)!::send(fd->get(), shared->refusal.data(), shared->refusal.size(), MSG_NOSIGNAL);
      if (shared->on_refused) shared->on_refused(channel.error());
      return;
    }
    add_relay(channel.value(), fd->release()).to_fd.append(shared->greeting);
  });
}

Result<std::uint16_t> SshConnection::listen_remote(const std::string& address, std::uint16_t port,
                                                   const LocalTarget& target) {
  return call<Result<std::uint16_t>>([&]() -> Result<std::uint16_t> {
    if (!alive()) return Error{"SSH connection is disconnected"};
    int bound = 0;
    if (const auto asked = request([&] { return ssh_channel_listen_forward(session_, address.c_str(), port, &bound); });
        !asked)
      return asked.failure();
    const auto listening = static_cast<std::uint16_t>(port ? port : bound);
    remote_routes_[listening] = target;
    return listening;
  });
}

Status SshConnection::cancel_remote(const std::string& address, std::uint16_t port, std::chrono::milliseconds limit) {
  return call<Status>([&]() -> Status {
    remote_routes_.erase(port);
    if (!alive()) return Error{"SSH connection is disconnected"};
    const auto rc = drive([&] { return ssh_channel_cancel_forward(session_, address.c_str(), port); }, SSH_AGAIN, limit);
    if (!rc) return rc.failure();
    if (rc.value() != SSH_OK) return Error{last_error()};
    return {};
  });
}

// The forwarded-tcpip channels the server opened: relayed to the route of
// their port, through a non-blocking connect; any other is closed at once.
void SshConnection::serve_forwarded() {
  for (int opened = 0; opened < 16; ++opened) {
    int port = 0;
    int origin_port = 0;
    char* origin = nullptr;
    ssh_channel channel = ssh_channel_open_forward_port(session_, 0, &port, &origin, &origin_port);
    if (!channel) return;
    ssh_string_free_char(origin);
    const auto route = remote_routes_.find(static_cast<std::uint16_t>(port));
    int fd = -1;
    bool pending = false;
    if (route != remote_routes_.end()) {
      const LocalTarget& target = route->second;
      fd = ::socket(target.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      int failure = fd < 0 ? errno : 0;
      if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&target.address), target.length) != 0) {
        pending = errno == EINPROGRESS;
        if (!pending) {
          failure = errno;
          ::close(fd);
          fd = -1;
        }
      }
      if (fd < 0) log::warn(kTarget, "[SSH] remote forward connect " + target.text + " failed: " + std::strerror(failure));
    } else {
      log::warn(kTarget, "[SSH] forwarded-tcpip for unknown port " + std::to_string(port) + ", ignored");
    }
    if (fd < 0) {
      ssh_channel_close(channel);
      ssh_channel_free(channel);
      continue;
    }
    ChannelRelay& relay = add_relay(channel, fd);
    if (pending) {
      relay.connecting = route->second.text;
      relay.connect_since = Clock::now();
    }
  }
}

Status SshConnection::request(const std::function<int()>& step) {
  const auto rc = drive(step, SSH_AGAIN, kStepLimit);
  if (!rc) return rc.failure();
  if (rc.value() != SSH_OK) return Error{last_error()};
  return {};
}

Result<ssh_channel> SshConnection::open_session_channel() {
  if (!alive()) return Error{"SSH connection is disconnected"};
  ssh_channel channel = ssh_channel_new(session_);
  if (!channel) return Error{last_error()};
  if (const auto opened = request([&] { return ssh_channel_open_session(channel); }); !opened) {
    ssh_channel_free(channel);
    return opened.failure();
  }
  return channel;
}

Status SshConnection::open_shell(std::uint16_t cols, std::uint16_t rows, bool agent_forwarding, ShellSink sink) {
  return call<Status>([this, cols, rows, agent_forwarding, &sink]() -> Status {
    auto opened = open_session_channel();
    if (!opened) return opened.failure().with_context("Failed to open SSH channel");
    ssh_channel channel = opened.value();
    log::info(kTarget, "[SSH] channel opened");
    // A refused agent request or pty leaves a usable shell; a refused shell does not.
    if (agent_forwarding) {
      if (const auto agent = request([&] { return ssh_channel_request_auth_agent(channel); }); agent)
        log::info(kTarget, "[SSH] agent forwarding requested");
      else
        log::warn(kTarget, "[SSH] agent forwarding refused: " + agent.error());
    }
    if (const auto pty = request([&] { return ssh_channel_request_pty_size(channel, "xterm-256color", cols, rows); }); pty)
      log::info(kTarget, "[SSH] PTY requested (" + std::to_string(cols) + "x" + std::to_string(rows) + ")");
    else
      log::warn(kTarget, "[SSH] PTY refused: " + pty.error());
    if (const auto shell = request([&] { return ssh_channel_request_shell(channel); }); !shell) {
      ssh_channel_close(channel);
      ssh_channel_free(channel);
      return shell.failure().with_context("Failed to request shell");
    }
    log::info(kTarget, "[SSH] shell requested; connection established");
    shell_ = channel;
    sink_ = std::move(sink);
    // The exit status is kept as it arrives: once the server drops the
    // connection after the close, libssh no longer reports it.
    exit_code_.reset();
    channel_callbacks_ = std::make_unique<ssh_channel_callbacks_struct>();
    channel_callbacks_->userdata = this;
    channel_callbacks_->channel_exit_status_function = [](ssh_session, ssh_channel, int status, void* self) {
      static_cast<SshConnection*>(self)->exit_code_ = status;
      static_cast<SshConnection*>(self)->stirred_ = true;
    };
    // Output stays in libssh's buffer for serve_shell().
    channel_callbacks_->channel_data_function = [](ssh_session, ssh_channel, void*, std::uint32_t, int, void* self) {
      return static_cast<SshConnection*>(self)->stirred_ = true, 0;
    };
    channel_callbacks_->channel_eof_function = [](ssh_session, ssh_channel, void* self) {
      static_cast<SshConnection*>(self)->stirred_ = true;
    };
    channel_callbacks_->channel_close_function = [](ssh_session, ssh_channel, void* self) {
      static_cast<SshConnection*>(self)->stirred_ = true;
    };
    ssh_callbacks_init(channel_callbacks_.get());
    ssh_set_channel_callbacks(shell_, channel_callbacks_.get());
    std::lock_guard lock(mutex_);
    shell_open_ = true;
    return {};
  });
}

Result<RemoteChannel> SshConnection::open_remote(const ChannelFailures& failures,
                                                const std::function<int(ssh_channel)>& start) {
  return call<Result<RemoteChannel>>([&]() -> Result<RemoteChannel> {
    if (!alive()) return Error{"SSH connection is disconnected"};
    auto opened = open_session_channel();
    if (!opened) return Error{failures.open + opened.error()};
    ssh_channel channel = opened.value();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
      const std::string why = std::strerror(errno);
      ssh_channel_close(channel);
      ssh_channel_free(channel);
      return Error{failures.open + why};
    }
    // The relay watches the channel before the exec or subsystem request is
    // sent: a quick command's exit status can come in the same read as the
    // request's answer.
    auto relay = std::make_unique<ChannelRelay>(channel, pair[0], &stirred_);
    relay->track_ending();
    if (const auto started = request([&] { return start(channel); }); !started) {
      relay.reset();
      ::close(pair[1]);
      return Error{failures.request + started.error()};
    }
    auto exit = relay->ending->promise.get_future();
    relays_.push_back(std::move(relay));
    return RemoteChannel{platform::UniqueFd(pair[1]), std::move(exit)};
  });
}

Result<RemoteChannel> SshConnection::open_exec(const std::string& command, const ChannelFailures& failures) {
  // The server would run only the part before the NUL.
  if (command.find('\0') != std::string::npos) return Error{"Remote command contains a NUL byte", ErrorKind::invalid_data};
  return open_remote(failures, [&](ssh_channel channel) { return ssh_channel_request_exec(channel, command.c_str()); });
}

Result<RemoteChannel> SshConnection::open_subsystem(const std::string& name) {
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return open_remote({"Failed to open " + upper + " channel: ", "Failed to request " + upper + " subsystem: "},
                     [&](ssh_channel channel) { return ssh_channel_request_subsystem(channel, name.c_str()); });
}

bool SshConnection::write(std::string_view bytes) {
  {
    std::lock_guard lock(mutex_);
    if (!shell_open_ && lost_shell_) {
      log::warn(kTarget, "[SSH] writer failed to write (tab=" + *lost_shell_ + ")");
      lost_shell_.reset();
      return true;
    }
    if (!shell_open_) return false;
    input_.append(bytes);
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof(one));
  return true;
}

bool SshConnection::resize(std::uint16_t cols, std::uint16_t rows) {
  {
    std::lock_guard lock(mutex_);
    if (!shell_open_) return false;
    resizes_.emplace_back(cols, rows);
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof(one));
  return true;
}

void SshConnection::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        tasks_.clear();
        break;
      }
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
    }
    if (task) {
      task();
      continue;
    }
    serve_once();
  }
  teardown();
}

// What the relays have read from their local ends goes out before the end:
// the disconnect of a connection tunnelled through this one, for one.
void SshConnection::drain_relays(std::chrono::milliseconds limit) {
  const auto start = Clock::now();
  const auto end = start + std::min(limit, kDrainLimit);
  // The far end of a jump tunnel takes its disconnect on a busy server as
  // late as it must: it gets the whole limit.
  const auto tunnels_end = start + limit;
  for (const auto& relay : relays_) relay->draining = true;
  const auto far_end_pending = [this] {
    return std::any_of(relays_.begin(), relays_.end(), [](const std::unique_ptr<ChannelRelay>& r) {
      return r->tunnel && r->fd_ended && !r->channel_ended;
    });
  };
  while (!relays_.empty() && Clock::now() < (far_end_pending() ? tunnels_end : end)) {
    std::vector<pollfd> fds;
    for (const auto& relay : relays_) fds.push_back({relay->fd, POLLIN, 0});
    const bool readable = ::poll(fds.data(), fds.size(), 0) > 0;
    const bool pending = std::any_of(relays_.begin(), relays_.end(), [](const std::unique_ptr<ChannelRelay>& r) {
      return !r->to_channel.empty() || (r->fd_ended && !r->channel_ended);
    });
    if (!readable && !pending) return;
    ssh_event_dopoll(event_, 10);
    serve_relays();
  }
}

void SshConnection::teardown() {
  const bool shell_running = shell_ != nullptr;
  if (shell_running) log::info(kTarget, "[SSH] writer task exited (tab=" + sink_.tab + ")");
  if (session_ && connected_) {
    const auto limit = close_limit_.load();
    drain_relays(limit);
    // From here on blocking, each send bounded by the socket's time-out: the
    // channels are closed (the disconnect frees them) and the disconnect
    // (SSH_DISCONNECT_BY_APPLICATION) goes out before the socket is let go.
    const timeval bound{static_cast<time_t>(limit.count() / 1000),
                        static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    ::setsockopt(ssh_get_fd(session_), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof(bound));
    ssh_set_blocking(session_, 1);
    ssh_blocking_flush(session_, static_cast<int>(limit.count()));
    if (shell_ && ssh_channel_is_open(shell_)) ssh_channel_close(shell_);
    for (const auto& relay : relays_) {
      ssh_remove_channel_callbacks(relay->channel, &relay->callbacks);
      if (ssh_channel_is_open(relay->channel)) ssh_channel_close(relay->channel);
    }
    // libssh hands a packet to the socket at once only while it knows the
    // socket writable, which each write makes it forget until its poll sees
    // the socket writable again; the disconnect would otherwise stay in its
    // buffer behind the closes and die with the socket. (With nothing
    // written since, it still knows, and the poll only waits its short while.)
    ssh_blocking_flush(session_, static_cast<int>(limit.count()));
    ssh_event_dopoll(event_, static_cast<int>(std::min(limit, kWritableWait).count()));
    ssh_disconnect(session_);
    for (const auto& relay : relays_) relay->channel = nullptr;
    shell_ = nullptr;
  }
  relays_.clear();
  if (shell_) {
    ssh_channel_free(shell_);
    shell_ = nullptr;
  }
  if (shell_running) log::info(kTarget, "[SSH] session loop ended (tab=" + sink_.tab + ")");
  if (event_) {
    ssh_event_remove_session(event_, session_);
    ssh_event_free(event_);
    event_ = nullptr;
  }
  if (session_) {
    ssh_free(session_);
    session_ = nullptr;
  }
  // libssh leaves a socket it was given open, except once it has seen the
  // socket fail: then it has closed it already, and the number may since
  // belong to another connection's socket. Only our own socket is closed.
  struct stat now {};
  if (socket_fd_ >= 0 && ::fstat(socket_fd_, &now) == 0 && now.st_dev == socket_id_.first &&
      now.st_ino == socket_id_.second)
    ::close(socket_fd_);
  socket_fd_ = -1;
}

void SshConnection::serve_once() {
  std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
  if (connected_) {
    fds.push_back({ssh_get_fd(session_), POLLIN, 0});
    if (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) fds.back().events |= POLLOUT;
    for (const auto& relay : relays_) {
      short events = 0;
      if (!relay->fd_ended && relay->to_channel.size() < kRelayBuffer) events |= POLLIN;
      if (!relay->to_fd.empty() || !relay->connecting.empty()) events |= POLLOUT;
      fds.push_back({relay->fd, events, 0});
    }
  }
  int timeout = static_cast<int>(kIdlePoll.count());
  // The window is full, the exit status is due, or the page may have caught up.
  if (!to_shell_.empty() || eof_at_ || (shell_ && sink_.held && sink_.held())) timeout = 10;
  // A burst of shell output goes on once the channel stays quiet for a moment.
  if (!shell_batch_.empty()) timeout = static_cast<int>(output_bursts::kGap.count());
  // libssh took in something after its channel was served (the socket no
  // longer shows it): serve again before waiting.
  if (stirred_) timeout = 0;
  ::poll(fds.data(), fds.size(), timeout);
  stirred_ = false;
  if (fds[0].revents & POLLIN) {
    std::uint64_t drained = 0;
    (void)!::read(wake_fd_, &drained, sizeof(drained));
  }
  if (!connected_) return;
  if (fds[1].revents) {
    last_heard_ = Clock::now();
    keepalives_unanswered_ = 0;
  }
  if (fds[1].revents & POLLOUT) ssh_blocking_flush(session_, 0);
  // Packets are taken in here, not only by channel reads: a channel that has
  // seen its EOF still needs its exit status and close. A writable socket is
  // handed to libssh too: only its own poll clears the write-pending mark,
  // which otherwise keeps the socket in this poll for good.
  if (fds[1].revents & (POLLIN | POLLOUT)) {
    ssh_event_dopoll(event_, 0);
    serve_forwarded();
  }
  serve_relays();
  serve_shell();
  if (alive()) keepalive();
}

void SshConnection::serve_shell() {
  if (!shell_) return;
  std::string typed;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> sizes;
  {
    std::lock_guard lock(mutex_);
    typed.swap(input_);
    sizes.swap(resizes_);
  }
  for (const auto& [cols, rows] : sizes) ssh_channel_change_pty_size(shell_, cols, rows);
  to_shell_ += typed;
  if (!to_shell_.empty()) {
    const int n = ssh_channel_write(shell_, to_shell_.data(), static_cast<std::uint32_t>(to_shell_.size()));
    if (n < 0) {
      log::warn(kTarget, "[SSH] writer failed to write (tab=" + sink_.tab + ")");
      return end_shell(-1);
    }
    to_shell_.erase(0, static_cast<std::size_t>(n));
  }
  std::array<char, kReadChunk> buffer;
  bool held = sink_.held && sink_.held();
  // Held, the packets are still taken in, so the socket does not stay
  // readable; the channel's window bounds what waits in libssh.
  if (held) ssh_channel_poll(shell_, 0);
  bool came = false;
  for (int stream = 0; stream < 2 && !held; ++stream) {
    for (int reads = 0; reads < 16 && !held; ++reads) {
      const std::size_t room = std::min(buffer.size(), output_bursts::kBatch - shell_batch_.size());
      const int n = ssh_channel_read_nonblocking(shell_, buffer.data(), static_cast<std::uint32_t>(room), stream);
      if (n <= 0) break;
      if (shell_batch_.empty()) batch_since_ = Clock::now();
      shell_batch_.append(buffer.data(), static_cast<std::size_t>(n));
      came = true;
      if (shell_batch_.size() < output_bursts::kBatch) continue;
      pass_shell_output();
      held = sink_.held && sink_.held();
    }
  }
  if (!came || held || Clock::now() - batch_since_ >= output_bursts::kSpan) pass_shell_output();
  if (!ssh_is_connected(session_)) return lose_shell();
  // The server may send the exit status after its EOF or even its close: wait a little for it.
  if (!held && (ssh_channel_is_eof(shell_) || ssh_channel_is_closed(shell_))) {
    if (!eof_at_) {
      eof_at_ = Clock::now();
      log::info(kTarget, std::string(ssh_channel_is_eof(shell_) ? "[SSH] channel EOF" : "[SSH] channel Close") +
                             " (tab=" + sink_.tab + ")");
    }
    if (exit_code_ || Clock::now() - *eof_at_ > kEofGrace) return end_shell(exit_status());
  }
}

// The status as it arrived, else whatever libssh still holds or reads from
// what the server sent before it went; -1 when there is none.
int SshConnection::exit_status() {
  if (exit_code_) return *exit_code_;
  const int status = ssh_channel_get_exit_status(shell_);
  return status < 0 ? -1 : status;
}

void SshConnection::pass_shell_output() {
  if (shell_batch_.empty()) return;
  sink_.on_data(shell_batch_);
  shell_batch_.clear();
}

void SshConnection::end_shell(int exit_code) {
  pass_shell_output();
  {
    std::lock_guard lock(mutex_);
    shell_open_ = false;
    input_.clear();
  }
  if (ssh_channel_is_open(shell_)) ssh_channel_close(shell_);
  ssh_channel_free(shell_);
  shell_ = nullptr;
  to_shell_.clear();
  eof_at_.reset();
  ShellSink sink = std::move(sink_);
  log::info(kTarget, "[SSH] writer task exited (tab=" + sink.tab + ")");
  if (sink.on_end) sink.on_end(exit_code);
  log::info(kTarget, "[SSH] session loop ended (tab=" + sink.tab + ")");
}

void SshConnection::lose_shell(std::optional<int> exit_code) {
  log::info(kTarget, "[SSH] channel returned None (tab=" + sink_.tab + ")");
  {
    std::lock_guard lock(mutex_);
    lost_shell_ = sink_.tab;
  }
  end_shell(exit_code ? *exit_code : exit_status());
}

void SshConnection::serve_relays() {
  std::erase_if(relays_, [](const std::unique_ptr<ChannelRelay>& relay) { return !relay->serve(); });
}

SshConnection::ChannelRelay& SshConnection::add_relay(ssh_channel channel, int fd) {
  relays_.push_back(std::make_unique<ChannelRelay>(channel, fd, &stirred_));
  return *relays_.back();
}

ssh_channel SshConnection::on_agent_channel(ssh_session session, void* userdata) {
  auto* self = static_cast<SshConnection*>(userdata);
  if (!self->agent_forwarding_) {
    log::warn(kTarget, "[SSH] agent channel rejected: forwarding is disabled for this tab");
    return nullptr;
  }
  const auto agent = connect_agent();
  if (!agent) {
    log::warn(kTarget, "[SSH] agent forwarding unavailable: " + agent.error());
    return nullptr;
  }
  const int fd = agent.value();
  ssh_channel channel = ssh_channel_new(session);
  if (!channel) {
    ::close(fd);
    return nullptr;
  }
  self->add_relay(channel, fd);
  return channel;
}

bool SshConnection::alive() {
  if (connected_ && !ssh_is_connected(session_)) {
    // libssh has seen the socket end: the shell ends as it does at its
    // server's end, the relays close their local ends.
    if (shell_) lose_shell();
    relays_.clear();
    connected_ = false;
  }
  return connected_;
}

void SshConnection::keepalive() {
  const auto now = Clock::now();
  if (now - last_heard_ < kKeepaliveAfter || now - last_keepalive_ < kKeepaliveAfter) return;
  if (keepalives_unanswered_ >= kKeepaliveMisses) {
    log::warn(kTarget, "[SSH] no answer to " + std::to_string(kKeepaliveMisses) + " keepalives; closing the connection");
    if (shell_) lose_shell(-1);
    relays_.clear();
    ssh_disconnect(session_);
    connected_ = false;
    return;
  }
  ssh_send_keepalive(session_);
  last_keepalive_ = now;
  ++keepalives_unanswered_;
}

}  // namespace corvix::ssh
