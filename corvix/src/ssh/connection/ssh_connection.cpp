#include "ssh/connection/ssh_connection.h"

#include <libssh/callbacks.h>
#include <libssh/server.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/log.h"
#include "core/output_bursts.h"
#include "ssh/connection/host_key.h"
#include "ssh/connection/known_hosts.h"
#include "ssh/connection/ssh_connection_internal.h"
#include "ssh/connection/tcp_connect.h"
#include "ssh/log_target.h"

namespace corvix::ssh {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kIdlePoll{1000};
constexpr milliseconds kDrainLimit{500};  // for the relays at the end
constexpr milliseconds kWritableWait{50};  // for the socket to take the disconnect at the end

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

}  // namespace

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
    for (const auto& relay : relays_) fds.push_back({relay->fd, relay->poll_events(), 0});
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
