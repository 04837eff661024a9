// The write side of one clip connection: whoever holds the lock writes one
// whole frame. The watcher waits for the lock; the session loop never does.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace quenlo::clip {

// A peer that takes no byte for this long fails the write.
inline constexpr std::chrono::seconds kClipWriteLimit{30};

class ClipWriter {
 public:
  explicit ClipWriter(platform::UniqueFd socket);

  // Waits for the lock and writes the frame; the system's error on failure.
  zembrik::Status send_clip_frame(std::uint8_t type, std::string_view payload);
  // Writes the frame only when the lock is free at once; whether it was written whole.
  bool try_send_clip_frame(std::uint8_t type, std::string_view payload);

  int socket() const { return socket_.get(); }
  // Ends both directions, so that a reader blocked on the socket returns.
  void shut_down();

 private:
  zembrik::Status write_frame(std::uint8_t type, std::string_view payload);
  std::mutex mutex_;
  platform::UniqueFd socket_;
};

}  // namespace quenlo::clip
