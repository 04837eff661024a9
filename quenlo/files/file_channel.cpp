#include "files/file_channel.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "base/unicode_text.h"
#include "desk_protocol/channel_frame.h"
#include "desk_protocol/file_frames.h"
#include "files/file_requests.h"
#include "support/log_line.h"

namespace quenlo::files {

namespace {

using support::log_line;
using std::to_string;

constexpr std::size_t kReadSize = 65536;
constexpr std::chrono::milliseconds kTrafficLines{500};
// Frames are written together up to this many bytes, and this many pieces
// (a header and a payload each), per send call.
constexpr std::size_t kWriteBatch = 256 * 1024;
constexpr std::size_t kBatchPieces = 64;

// A write that the peer does not take for this long ends the channel.
constexpr std::chrono::seconds kWriteLimit{30};

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

bool FrameQueue::push(QueuedFrame frame) {
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return false;
    frames_.push_back(std::move(frame));
  }
  ready_.notify_one();
  return true;
}

bool FrameQueue::pop_all(std::deque<QueuedFrame>& out) {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return closed_ || !frames_.empty(); });
  if (closed_) return false;
  out.swap(frames_);
  return true;
}

void FrameQueue::close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    frames_.clear();
  }
  ready_.notify_all();
}

std::unique_ptr<FileConnection> FileConnection::open(const support::SocketAddress& relay, const std::string& room,
                                                     const std::optional<std::string>& ticket,
                                                     const ConnectPolicy& policy, FileChannelLinks links) {
  const side_channel::StopFlag never;
  auto connected = side_channel::connect_with_retries(
      relay, policy,
      [&relay](int attempt, const zembrik::Error& error) {
        if (attempt % 4 == 1)
          log_line("文件通道连中继 " + relay.text + " 失败（第 " + to_string(attempt) + " 次）：" + error.message);
      },
      never);
  if (!connected) {
    log_line("文件通道连不上中继 → 本轮没有文件传输功能");
    return nullptr;
  }
  platform::UniqueFd socket = std::move(connected).value();
  const std::string line = side_channel::host_handshake_line({relay, room, ticket, "file"});
  if (auto written = side_channel::write_all(
          socket.get(), std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()), kWriteLimit);
      !written) {
    log_line("文件通道握手写失败：" + written.error());
    return nullptr;
  }
  log_line("文件通道已连中继 → " + relay.text + " 房间 " + room);
  std::unique_ptr<FileConnection> connection(new FileConnection(std::move(socket), std::move(links)));
  connection->start();
  return connection;
}

FileConnection::FileConnection(platform::UniqueFd socket, FileChannelLinks links) : socket_(std::move(socket)) {
  links.send = [this](desk_protocol::FileFrameType type, std::string payload) {
    auto header = desk_protocol::channel_frame_header(static_cast<std::uint8_t>(type), payload.size());
    if (header) queue_.push({header.value(), std::move(payload)});
  };
  shared_ = std::make_shared<FileChannelShared>(std::move(links));
}

void FileConnection::start() {
  writer_ = std::thread([this] { send_loop(); });
  reader_ = std::thread([this] { recv_loop(); });
  timer_ = std::thread([this] { tick_loop(); });
}

FileConnection::~FileConnection() {
  stop();
  // The reader may still wait on the socket.
  ::shutdown(socket_.get(), SHUT_RDWR);
  for (std::thread* thread : {&reader_, &timer_, &writer_})
    if (thread->joinable()) thread->join();
}

void FileConnection::stop() {
  {
    const std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_wake_.notify_all();
  queue_.close();
  shared_->close();
  ended_ = true;
}

void FileConnection::send_loop() {
  std::deque<QueuedFrame> frames;
  std::vector<iovec> pieces;
  while (queue_.pop_all(frames)) {
    while (!frames.empty()) {
      // Frames go out together, in one call where the socket takes them,
      // up to a batch's bytes.
      pieces.clear();
      std::size_t taken = 0;
      std::size_t bytes = 0;
      for (QueuedFrame& frame : frames) {
        const std::size_t size = frame.header.size() + frame.payload.size();
        if (taken > 0 && (bytes + size > kWriteBatch || pieces.size() + 2 > kBatchPieces)) break;
        pieces.push_back({frame.header.data(), frame.header.size()});
        pieces.push_back({frame.payload.data(), frame.payload.size()});
        bytes += size;
        ++taken;
      }
      if (auto written = side_channel::write_all(socket_.get(), std::span(pieces), kWriteLimit); !written) {
        if (!stopping_) log_line("文件通道写失败：" + written.error() + "（通道就此结束）");
        queue_.close();
        return;
      }
      frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(taken));
    }
  }
}

void FileConnection::recv_loop() {
  desk_protocol::ChannelReceiveBuffer buffer;
  std::vector<std::uint8_t> chunk(kReadSize);
  std::uint64_t traffic = 0;
  Clock::time_point traffic_stamp = Clock::now();
  for (;;) {
    const ssize_t n = ::recv(socket_.get(), chunk.data(), chunk.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (stopping_) break;
    if (n < 0) {
      log_line("文件通道读失败：" + std::string(std::strerror(errno)));
      break;
    }
    if (n == 0) {
      log_line("文件通道：对端关闭");
      break;
    }
    traffic += static_cast<std::uint64_t>(n);
    if (const Clock::time_point now = Clock::now(); now - traffic_stamp >= kTrafficLines) {
      if (traffic > 0) log_line("文件通道：近 500ms 收到 " + to_string(traffic) + " 字节");
      traffic = 0;
      traffic_stamp = now;
    }
    buffer.append(std::span(chunk.data(), static_cast<std::size_t>(n)));
    for (;;) {
      desk_protocol::TakenFrame taken = buffer.take();
      if (std::holds_alternative<desk_protocol::NeedMoreBytes>(taken)) break;
      if (const auto* refusal = std::get_if<desk_protocol::RelayRefusal>(&taken)) {
        log_line("文件通道：中继拒绝 → " + refusal->text + "（查一下房间名和票据）");
        stop();
        return;
      }
      const auto& frame = std::get<desk_protocol::ChannelFrame>(taken);
      const std::string_view payload = as_text(frame.payload);
      if (frame.type != static_cast<std::uint8_t>(desk_protocol::FileFrameType::request)) {
        shared_->handle_frame(frame.type, payload);
      } else if (!zembrik::is_utf8(payload)) {
        shared_->send(desk_protocol::FileFrameType::error, "请求不是 UTF-8");
      } else {
        handle_file_request(payload, *shared_);
      }
    }
  }
  stop();
}

void FileConnection::tick_loop() {
  std::unique_lock lock(stop_mutex_);
  while (!stop_wake_.wait_for(lock, kTick, [this] { return stopping_.load(); })) {
    lock.unlock();
    shared_->tick();
    lock.lock();
  }
}

namespace {

std::mutex current_mutex;
std::unique_ptr<FileConnection>& current_connection() {
  static auto* connection = new std::unique_ptr<FileConnection>();  // lives with the process: its threads may too
  return *connection;
}

}  // namespace

void connect_file_channel(const support::SocketAddress& relay, const std::string& room,
                          const std::optional<std::string>& ticket) {
  std::unique_ptr<FileConnection> fresh = FileConnection::open(relay, room, ticket);
  if (!fresh) return;
  std::unique_ptr<FileConnection> previous;
  {
    const std::lock_guard lock(current_mutex);
    previous = std::exchange(current_connection(), std::move(fresh));
  }
  // `previous` ends here, outside the lock: its threads are joined.
}

std::shared_ptr<FileChannelShared> current_file_channel() {
  const std::lock_guard lock(current_mutex);
  const auto& connection = current_connection();
  return connection ? connection->shared() : nullptr;
}

bool request_file_pull(std::string remote_path, std::filesystem::path local_path) {
  const std::shared_ptr<FileChannelShared> channel = current_file_channel();
  if (!channel) {
    log_line("文件传输：通道还没起来，这次拉取请求被丢弃");
    return false;
  }
  return channel->request_pull(std::move(remote_path), std::move(local_path));
}

unsigned file_inbound_busy_count() {
  const std::shared_ptr<FileChannelShared> channel = current_file_channel();
  return channel ? channel->inbound_busy_count() : 0;
}

}  // namespace quenlo::files
