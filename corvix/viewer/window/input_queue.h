// The bounded queue of input commands from the window to the session. The
// window only tries to push; the click senders wait, for a bounded time. The
// session's input task is told through a listener, which posts onto its
// executor, and takes everything queued there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "window/input_command.h"

namespace corvix::viewer {

class InputQueue {
 public:
  static constexpr std::size_t kCapacity = 256;

  // False when the queue is full or closed; the command is dropped.
  bool try_push(const InputCommand& command);
  // Waits up to `limit` for a free slot; false when it timed out or closed.
  bool push_for(const InputCommand& command, std::chrono::milliseconds limit);
  // The oldest command, waiting up to `limit`; none when empty or closed.
  std::optional<InputCommand> pop_for(std::chrono::milliseconds limit);
  void close();
  bool closed();

  struct Taken {
    std::deque<InputCommand> commands;  // oldest first
    bool closed = false;                // nothing more will come
  };
  // Everything queued, at once.
  Taken take_all();
  // Called on the pushing thread when a push finds the queue empty, and on
  // close: the listener is to take everything queued, as one take covers
  // every push before it. It must not block; an empty one removes it.
  void set_listener(std::function<void()> listener);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<InputCommand> commands_;
  bool closed_ = false;
  std::shared_ptr<const std::function<void()>> listener_;
};

}  // namespace corvix::viewer
