#include "clip/clip_writer.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "desk_protocol/channel_frame.h"

namespace quenlo::clip {

ClipWriter::ClipWriter(platform::UniqueFd socket) : socket_(std::move(socket)) {}

zembrik::Status ClipWriter::write_frame(std::uint8_t type, std::string_view payload) {
  const auto encoded = desk_protocol::encode_channel_frame(
      type, {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
  if (!encoded) return encoded.failure();
  const auto& frame = encoded.value();
  const auto deadline = std::chrono::steady_clock::now() + kClipWriteLimit;
  for (std::size_t at = 0; at < frame.size();) {
    const ssize_t put = ::send(socket_.get(), frame.data() + at, frame.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put > 0) {
      at += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return zembrik::Error{"写超时（对端 " + std::to_string(kClipWriteLimit.count()) + " 秒没收数据）"};
      pollfd ready{socket_.get(), POLLOUT, 0};
      ::poll(&ready, 1, static_cast<int>(left.count()));
      continue;
    }
    return zembrik::Error{put == 0 ? "连接已关闭" : std::strerror(errno)};
  }
  return {};
}

zembrik::Status ClipWriter::send_clip_frame(std::uint8_t type, std::string_view payload) {
  std::lock_guard lock(mutex_);
  return write_frame(type, payload);
}

bool ClipWriter::try_send_clip_frame(std::uint8_t type, std::string_view payload) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  return lock.owns_lock() && write_frame(type, payload);
}

void ClipWriter::shut_down() { ::shutdown(socket_.get(), SHUT_RDWR); }

}  // namespace quenlo::clip
