#include "clip/clip_channel.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "clip/clip_reader.h"
#include "desk_protocol/relay_handshake.h"
#include "files/file_channel.h"
#include "files/offered_files.h"
#include "input/viewer_requests.h"
#include "side_channel/side_channel.h"
#include "support/agent_dir.h"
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

void agent_log(std::string_view line) { support::log_line(line); }

std::mutex current_mutex;
std::shared_ptr<ClipChannel> current_channel;

std::unique_ptr<platform::Clipboard> open_clipboard(std::string& missing) {
  auto clipboard = platform::Clipboard::open();
  if (clipboard) return std::move(clipboard.value());
  missing = "needs an X11 session: " + clipboard.error();
  return nullptr;
}

}  // namespace

ClipChannel::ClipChannel(platform::UniqueFd socket, ClipChannelOptions options)
    : options_(std::move(options)), writer_(std::make_shared<ClipWriter>(std::move(socket))) {
  if (!options_.log) options_.log = agent_log;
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
      [writer = c.writer_](std::uint8_t type, std::string_view payload) {
        return writer->send_clip_frame(type, payload);
      },
      [](const std::vector<std::string>& paths) { files::offered_files().replace(paths); }, c.options_.log);
  c.clipboard_ = std::make_unique<desk_clip::ClipboardWorker>(
      std::move(clipboard), missing, [watcher](platform::Clipboard& board) { watcher->look(board); });
  c.reader_ = std::thread(
      clip_recv_loop, ReaderContext{c.writer_->socket(), c.echo_, c.queue_, *c.clipboard_, c.viewer_ready_clipboard_,
                                    c.options_.viewer_ready_cursor, c.stopping_, c.options_.log});
  auto staging = desk_clip::StagingRoot::open(support::kAgentId);
  if (!staging) c.options_.log("剪贴板：暂存文件夹不可用 → " + staging.error() + "（控制端复制的文件收不了）");
  c.puller_ = std::thread(clip_file_pull_loop, PullContext{c.queue_, c.echo_.files, *c.clipboard_,
                                                           staging ? staging.value() : nullptr, c.options_.files,
                                                           c.options_.pull_times, c.stopping_, c.options_.log});
  return channel;
}

ClipChannel::~ClipChannel() { stop(); }

void ClipChannel::stop() {
  std::lock_guard lock(stop_mutex_);
  stopping_ = true;
  writer_->shut_down();
  if (reader_.joinable()) reader_.join();
  queue_.end_producer();
  if (puller_.joinable()) puller_.join();
  if (clipboard_) clipboard_->stop();
  if (!std::exchange(stopped_, true)) files::offered_files().clear();
}

void install_clip_channel(std::shared_ptr<ClipChannel> channel) {
  std::shared_ptr<ClipChannel> previous;
  {
    std::lock_guard lock(current_mutex);
    previous = std::exchange(current_channel, std::move(channel));
  }
  if (previous) previous->stop();
}

std::shared_ptr<ClipChannel> connect_clip_channel(const support::SocketAddress& relay, const std::string& room,
                                                  const std::optional<std::string>& ticket,
                                                  ClipChannelOptions options) {
  if (!options.log) options.log = agent_log;
  if (!options.viewer_ready_cursor)
    options.viewer_ready_cursor = [] { input::viewer_requests().viewer_ready_cursor.store(1); };
  const ClipLog& log = options.log;
  const side_channel::StopFlag never;
  auto connected = side_channel::connect_with_retries(
      relay, side_channel::ConnectPolicy{},
      [&](int attempt, const zembrik::Error& error) {
        if (attempt % 4 == 1)
          log("剪贴板通道连中继 " + relay.text + " 失败（第 " + std::to_string(attempt) + " 次）：" + error.message);
      },
      never);
  if (!connected) {
    log("剪贴板通道连不上中继 → 本轮不做剪贴板同步、控制端光标也只能靠帧内合成");
    return nullptr;
  }
  platform::UniqueFd socket = std::move(connected.value());
  const std::string line = side_channel::host_handshake_line({relay, room, ticket, "clip"});
  if (auto written = side_channel::write_all(socket.get(), {reinterpret_cast<const std::uint8_t*>(line.data()), line.size()},
                                        kClipWriteLimit);
      !written) {
    log("剪贴板通道握手写失败：" + written.error());
    return nullptr;
  }
  log("剪贴板通道已连中继 → " + relay.text + " 房间 " + room);
  const int on = 1;
  if (::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
    log(std::string("剪贴板通道设 TCP_NODELAY 失败：") + std::strerror(errno) + "（光标延迟会偏高）");
  auto channel = ClipChannel::start(std::move(socket), std::move(options));
  install_clip_channel(channel);
  return channel;
}

}  // namespace quenlo::clip
