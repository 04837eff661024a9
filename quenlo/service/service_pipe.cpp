#include "service/service_pipe.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/secret.h"
#include "base/unicode_text.h"
#include "platform/local_socket.h"
#include "service/pipe_line.h"
#include "support/decimal.h"

namespace quenlo::service {

namespace {

std::string bracketed(std::size_t variant) { return "[" + std::string(kPipeVariants[variant].label) + "] "; }

}  // namespace

std::filesystem::path pipe_folder(const std::filesystem::path& runtime_dir) { return runtime_dir / "quenlo"; }

std::filesystem::path pipe_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return pipe_folder(runtime);
  return pipe_folder(std::filesystem::path("/run/user") / std::to_string(::geteuid()));
}

MonotonicMs steady_ms() {
  return [] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  };
}

zembrik::Status PipeConnection::write_line(std::string_view text) {
  const std::lock_guard lock(write_lock_);
  if (shut_) return zembrik::Error{"connection closed", zembrik::ErrorKind::aborted};
  return service::write_line(fd_.get(), text);
}

void PipeConnection::shut() {
  const std::lock_guard lock(write_lock_);
  shut_ = true;
  ::shutdown(fd_.get(), SHUT_RDWR);
}

ServicePipe::ServicePipe(std::filesystem::path folder, ExpectedPeer peer, Log log, MonotonicMs clock)
    : folder_(std::move(folder)), log_(std::move(log)), clock_(std::move(clock)), peer_(peer) {}

ServicePipe::~ServicePipe() { stop(); }

void ServicePipe::start() {
  const ExpectedPeer peer = [&] {
    const std::lock_guard lock(peer_lock_);
    return peer_;
  }();
  if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
    log("管道目录建不起来：" + folder_.string() + "：" + std::strerror(errno));
    return;
  }
  struct stat folder {};
  if (::lstat(folder_.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || (folder.st_mode & 077) != 0 ||
      (folder.st_uid != peer.uid && folder.st_uid != ::geteuid())) {
    log("管道目录不是私有的：" + folder_.string());
    return;
  }
  if (folder.st_uid != peer.uid && ::lchown(folder_.c_str(), peer.uid, static_cast<gid_t>(-1)) != 0) {
    log("管道目录交不给 Agent 的用户：" + folder_.string() + "：" + std::strerror(errno));
    return;
  }
  const std::lock_guard lock(threads_lock_);
  stopping_ = false;
  for (std::size_t variant = 0; variant < kPipeVariants.size(); ++variant) {
    const auto path = folder_ / std::string(kPipeVariants[variant].socket_name);
    auto listener = platform::listen_local(path, peer.uid, folder.st_gid);
    if (!listener) {
      log(bracketed(variant) + "建套接字失败：" + listener.error());
      continue;
    }
    log(bracketed(variant) + "管道已建：" + path.string());
    listeners_.push_back(std::move(listener).value());
    listener_threads_.emplace_back([this, variant, fd = listeners_.back().get()] {
      for (;;) {
        auto accepted = platform::accept_local(fd);
        if (!accepted) return;
        log(bracketed(variant) + "有客户端连接");
        auto connection = std::make_shared<PipeConnection>(std::move(accepted).value(), static_cast<int>(variant));
        const std::lock_guard threads(threads_lock_);
        if (stopping_) return;
        std::erase_if(workers_, [](Worker& worker) {
          if (!worker.done->load()) return false;
          worker.thread.join();
          return true;
        });
        if (open_[variant].load() >= kConnectionsPerVariant) {
          log(bracketed(variant) + "同时连接已达 " + std::to_string(kConnectionsPerVariant) + " 条 → 断开新连接");
          continue;
        }
        ++open_[variant];
        std::erase_if(connections_, [](const auto& weak) { return weak.expired(); });
        connections_.push_back(connection);
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back({std::thread([this, connection, done, variant] {
                              handle(connection);
                              --open_[variant];
                              done->store(true);
                            }),
                            done});
      }
    });
  }
}

void ServicePipe::stop() {
  std::vector<std::thread> listening;
  std::vector<Worker> workers;
  {
    const std::lock_guard lock(threads_lock_);
    stopping_ = true;
    for (auto& listener : listeners_) ::shutdown(listener.get(), SHUT_RDWR);
    for (auto& weak : connections_)
      if (auto connection = weak.lock()) connection->shut();
    listening.swap(listener_threads_);
    workers.swap(workers_);
  }
  for (auto& thread : listening) thread.join();
  for (auto& worker : workers) worker.thread.join();
  const std::lock_guard lock(threads_lock_);
  if (!listeners_.empty())
    for (const auto& variant : kPipeVariants) ::unlink((folder_ / std::string(variant.socket_name)).c_str());
  listeners_.clear();
  connections_.clear();
}

void ServicePipe::set_token(std::string token) {
  const std::lock_guard lock(token_lock_);
  token_ = std::move(token);
}

void ServicePipe::set_expected_peer(ExpectedPeer peer) {
  const std::lock_guard lock(peer_lock_);
  peer_ = peer;
}

bool ServicePipe::peer_allowed(int fd, std::string& who) const {
  const auto credentials = platform::peer_credentials(fd);
  if (!credentials) {
    who = credentials.error();
    return false;
  }
  who = "uid=" + std::to_string(credentials.value().uid) + " pid=" + std::to_string(credentials.value().pid);
  const std::lock_guard lock(peer_lock_);
  return credentials.value().uid == peer_.uid && (!peer_.pid || credentials.value().pid == *peer_.pid);
}

bool ServicePipe::token_matches(std::string_view line) const {
  const auto given = word_value(line, "token=");
  std::string expected;
  {
    const std::lock_guard lock(token_lock_);
    expected = token_;
  }
  return given && !expected.empty() && zembrik::same_secret(*given, expected);
}

void ServicePipe::handle(const std::shared_ptr<PipeConnection>& connection) {
  const auto variant = static_cast<std::size_t>(connection->variant());
  const std::string tag = bracketed(variant);
  LineReader reader(connection->fd());
  std::uint32_t n = 0;
  bool authenticated = false;
  std::string who;
  if (!peer_allowed(connection->fd(), who)) {
    log(tag + "✗ 对端不是拉起的 Agent（" + who + "），拒收并断开");
    (void)connection->write_line("DENY reason=bad_peer");
  } else {
    const auto first_line_by = std::chrono::steady_clock::now() + kFirstLineLimit;
    for (;;) {
      auto read = reader.read_line(authenticated ? std::nullopt : std::optional(first_line_by));
      if (read.outcome == LineReader::Outcome::timed_out) {
        log(tag + "✗ " + std::to_string(kFirstLineLimit.count()) + " 秒内没有收到第一行 → 断开");
        break;
      }
      if (read.outcome == LineReader::Outcome::end) break;
      const std::string& line = read.text;
      if (zembrik::trim_white_space(line).empty()) continue;
      const std::string masked = mask_token(line);
      if (!authenticated) {
        if (!token_matches(line)) {
          log(tag + "✗ 鉴权失败，拒收并断开：" + masked);
          (void)connection->write_line("DENY reason=bad_token");
          break;
        }
        log(tag + "鉴权通过");
      }
      ++n;
      if (line.size() >= 5 && line.starts_with("HELLO")) {
        const std::lock_guard lock(active_lock_);
        active_ = connection;
      }
      ++count_;
      last_tick_.store(clock_());
      {
        const std::lock_guard lock(line_lock_);
        last_line_ = masked;
      }
      if (const auto prog = word_value(line, "prog="))
        if (const auto value = support::parse_u32(*prog)) last_prog_.store(*value);
      log(tag + "收到 #" + std::to_string(n) + "：" + masked);
      if (n == 3) {
        if (auto sent = connection->write_line("KEYFRAME why=probe"); !sent)
          log(tag + "下发 KEYFRAME 失败：" + sent.error());
        else
          log(tag + "下发 KEYFRAME");
      }
      authenticated = true;
    }
  }
  {
    const std::lock_guard lock(active_lock_);
    if (active_ == connection) active_.reset();
  }
  connection->shut();
  log(tag + "连接断开，共收到 " + std::to_string(n) + " 条");
}

void ServicePipe::send_stop() {
  std::shared_ptr<PipeConnection> connection;
  {
    const std::lock_guard lock(active_lock_);
    connection = active_;
  }
  if (!connection) {
    log("没有已建立的长连接 → 跳过 STOP 通知");
    return;
  }
  if (auto sent = connection->write_line("STOP reason=service_stop"); !sent) {
    log("下发 STOP 失败：" + sent.error());
    return;
  }
  log("已向 Agent 下发 STOP（复用长连接，变体 " + std::string(kPipeVariants[static_cast<std::size_t>(connection->variant())].label) + "）");
}

HeartbeatView ServicePipe::heartbeat() const {
  HeartbeatView view;
  view.count = count_.load();
  view.last_tick = last_tick_.load();
  view.last_prog = last_prog_.load();
  {
    const std::lock_guard lock(line_lock_);
    view.last_line = last_line_;
  }
  const std::lock_guard lock(active_lock_);
  view.active_variant = active_ ? active_->variant() : -1;
  return view;
}

void ServicePipe::reset_heartbeat() {
  count_.store(0);
  last_tick_.store(0);
  const std::lock_guard lock(active_lock_);
  active_.reset();
}

}  // namespace quenlo::service
