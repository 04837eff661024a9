// Decoded pictures on their way to the window thread: the decoder waits (for
// a bounded time) while 8 are waiting, the window only polls.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "present/decoded_frame.h"

namespace corvix::viewer {

class FrameQueue {
 public:
  static constexpr std::size_t kCapacity = 8;

  // False when the wait ran out or the window side has closed the queue.
  bool push_for(DecodedFrame frame, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!room_.wait_for(lock, limit, [&] { return closed_ || frames_.size() < kCapacity; }) || closed_) return false;
    frames_.push_back(std::move(frame));
    return true;
  }
  std::optional<DecodedFrame> try_pop() {
    std::lock_guard lock(mutex_);
    if (frames_.empty()) return std::nullopt;
    DecodedFrame frame = std::move(frames_.front());
    frames_.pop_front();
    room_.notify_all();
    return frame;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    frames_.clear();
    room_.notify_all();
  }
  bool closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  std::deque<DecodedFrame> frames_;
  bool closed_ = false;
};

}  // namespace corvix::viewer
