// One terminal's input, written by a thread of its own in the order it was
// queued, so that a terminal that does not read holds up its own input only:
// never the caller, another terminal or the terminal's end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/pty.h"

namespace corvix {

class PtyInputQueue {
 public:
  // Input waiting beyond this is refused.
  static constexpr std::size_t kMaxPendingBytes = std::size_t{64} << 20;

  // Starts the writing thread (std::system_error when it cannot); the master
  // outlives the queue.
  explicit PtyInputQueue(platform::PtyMaster& master);
  ~PtyInputQueue();
  PtyInputQueue(const PtyInputQueue&) = delete;
  PtyInputQueue& operator=(const PtyInputQueue&) = delete;

  // Queues the bytes behind every earlier push; false once closed, or when
  // they would take the waiting input past kMaxPendingBytes.
  bool push(std::string bytes);
  // Drops the waiting input, cancels a write in progress and joins the thread.
  void close();

 private:
  void run();

  platform::PtyMaster& master_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> pending_;
  std::size_t pending_bytes_ = 0;
  bool closed_ = false;
  std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace corvix
