// The bounded queue between the session loop and the stream sender: the loop
// puts without waiting, the sender takes with a time limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "session/access_unit.h"

namespace quenlo::session {

struct QueuedAccessUnit {
  AccessUnit buffers;
  bool is_keyframe = false;
  bool has_slice = false;
};

class SenderQueue {
 public:
  static constexpr std::size_t kDefaultCapacity = 4;
  explicit SenderQueue(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // False when the queue is full or closed; never waits.
  bool try_put(QueuedAccessUnit unit);
  // The oldest entry, or none when `limit` passed or the queue was closed.
  std::optional<QueuedAccessUnit> take(std::chrono::milliseconds limit);
  // Wakes every taker; later puts fail.
  void close();
  bool closed() const;
  std::size_t size() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex lock_;
  std::condition_variable ready_;
  std::deque<QueuedAccessUnit> entries_;
  bool closed_ = false;
};

}  // namespace quenlo::session
