#include "clip/clip_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "clip/clip_reader.h"
#include "desk_protocol/relay_handshake.h"
#include "files/file_channel.h"
#include "files/offered_files.h"
#include "support/log_line.h"

namespace quenlo::clip {

namespace {

// The file channel that the agent connected last.
class ProcessFileChannel : public FilePullPort {
 public:
  bool request_file_pull(const std::string& remote, const std::filesystem::path& local) override {
    return files::request_file_pull(remote, local);
  }
  unsigned file_inbound_busy_count() override { return files::file_inbound_busy_count(); }
};

std::mutex current_mutex;
std::shared_ptr<ClipChannel> current_channel;

std::unique_ptr<platform::Clipboard> open_clipboard(std::string& missing) {
  auto clipboard = platform::Clipboard::open();
  if (clipboard) return std::move(clipboard.value());
  missing = "needs an X11 session: " + clipboard.error();
  return nullptr;
}

struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
};

std::optional<Endpoint> endpoint_of(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string host(text.substr(0, colon));
  const std::string port_text(text.substr(colon + 1));
  char* end = nullptr;
  const unsigned long port = std::strtoul(port_text.c_str(), &end, 10);
  if (port_text.empty() || *end != '\0' || port > 65535) return std::nullopt;
  Endpoint endpoint;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&endpoint.address);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6->sin6_addr) != 1) return std::nullopt;
    endpoint.length = sizeof(sockaddr_in6);
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&endpoint.address);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) != 1) return std::nullopt;
    endpoint.length = sizeof(sockaddr_in);
  }
  return endpoint;
}

zembrik::Result<platform::UniqueFd> connect_within(const Endpoint& endpoint, std::chrono::milliseconds limit) {
  platform::UniqueFd fd(::socket(endpoint.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return zembrik::Error{std::strerror(errno)};
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.length) != 0) {
    if (errno != EINPROGRESS) return zembrik::Error{std::strerror(errno)};
    pollfd ready{fd.get(), POLLOUT, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(limit.count()));
    if (polled == 0) return zembrik::Error{"连接超时", zembrik::ErrorKind::timed_out};
    int error = 0;
    socklen_t size = sizeof error;
    if (polled < 0 || ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error != 0) return zembrik::Error{std::strerror(error)};
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

ClipChannel::ClipChannel(platform::UniqueFd socket, ClipChannelOptions options)
    : options_(std::move(options)), writer_(std::make_shared<ClipWriter>(std::move(socket))) {
  if (!options_.log) options_.log = [](std::string_view line) { support::log_line(line); };
  if (!options_.files) options_.files = std::make_shared<ProcessFileChannel>();
}

std::shared_ptr<ClipChannel> ClipChannel::start(platform::UniqueFd socket, ClipChannelOptions options) {
  std::shared_ptr<ClipChannel> channel(new ClipChannel(std::move(socket), std::move(options)));
  ClipChannel& c = *channel;
  std::string missing;
  auto clipboard = open_clipboard(missing);
  if (!clipboard) c.options_.log("剪贴板：" + missing + " → 本轮不做剪贴板同步");
  auto watcher = std::make_shared<ClipboardWatcher>(
      c.echo_, c.viewer_ready_clipboard_,
      [writer = c.writer_](std::uint8_t type, std::string_view payload) { return writer->send_clip_frame(type, payload); },
      [](const std::vector<std::string>& paths) { files::offered_files().replace(paths); },
      c.options_.log);
  c.clipboard_ = std::make_unique<ClipboardWorker>(std::move(clipboard), missing,
                                                    [watcher](platform::Clipboard& board) { watcher->look(board); });
  c.reader_ = std::thread(clip_recv_loop, ReaderContext{c.writer_->socket(), c.echo_, c.queue_, *c.clipboard_,
                                                        c.viewer_ready_clipboard_, c.options_.viewer_ready_cursor,
                                                        c.stopping_, c.options_.log});
  c.puller_ = std::thread(clip_file_pull_loop, PullContext{c.queue_, c.echo_.files, *c.clipboard_, c.options_.files,
                                                           c.options_.pull_times, c.stopping_, c.options_.log});
  return channel;
}

ClipChannel::~ClipChannel() { stop(); }

void ClipChannel::stop() {
  stopping_ = true;
  writer_->shut_down();
  if (reader_.joinable()) reader_.join();
  queue_.end_producer();
  if (puller_.joinable()) puller_.join();
  if (clipboard_) clipboard_->stop();
  if (!stopped_.exchange(true)) files::offered_files().clear();
}

void install_clip_channel(std::shared_ptr<ClipChannel> channel) {
  std::shared_ptr<ClipChannel> previous;
  {
    std::lock_guard lock(current_mutex);
    previous = std::exchange(current_channel, std::move(channel));
  }
  if (previous) previous->stop();
}

std::shared_ptr<ClipChannel> connect_clip_channel(std::string_view address, std::string_view room,
                                                  const std::optional<std::string>& ticket, ClipChannelOptions options) {
  const ClipLog log = options.log ? options.log : [](std::string_view line) { support::log_line(line); };
  const auto endpoint = endpoint_of(address);
  platform::UniqueFd socket;
  for (int attempt = 1; attempt <= kClipConnectAttempts && !socket; ++attempt) {
    auto connected = endpoint ? connect_within(*endpoint, kClipConnectLimit)
                              : zembrik::Result<platform::UniqueFd>(zembrik::Error{"不是 host:port"});
    if (connected) {
      socket = std::move(connected.value());
      break;
    }
    if (attempt % 4 == 1)
      log("剪贴板通道连中继 " + std::string(address) + " 失败（第 " + std::to_string(attempt) + " 次）：" + connected.error());
    std::this_thread::sleep_for(kClipConnectPause);
  }
  if (!socket) {
    log("剪贴板通道连不上中继 → 本轮不做剪贴板同步、控制端光标也只能靠帧内合成");
    return nullptr;
  }
  const std::string line = desk_protocol::relay_handshake_line(room, desk_protocol::kHostRole, "clip", ticket.value_or(""));
  for (std::size_t at = 0; at < line.size();) {
    const ssize_t put = ::send(socket.get(), line.data() + at, line.size() - at, MSG_NOSIGNAL);
    if (put <= 0) {
      log(std::string("剪贴板通道握手写失败：") + std::strerror(errno));
      return nullptr;
    }
    at += static_cast<std::size_t>(put);
  }
  log("剪贴板通道已连中继 → " + std::string(address) + " 房间 " + std::string(room));
  const int on = 1;
  if (::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
    log(std::string("剪贴板通道设 TCP_NODELAY 失败：") + std::strerror(errno) + "（光标延迟会偏高）");
  auto channel = ClipChannel::start(std::move(socket), std::move(options));
  install_clip_channel(channel);
  return channel;
}

}  // namespace quenlo::clip
