#include "terminal/pty/pty_input_queue.h"

namespace corvix {

PtyInputQueue::PtyInputQueue(platform::PtyMaster& master) : master_(master), thread_(&PtyInputQueue::run, this) {}

PtyInputQueue::~PtyInputQueue() { close(); }

bool PtyInputQueue::push(std::string bytes) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || pending_bytes_ + bytes.size() > kMaxPendingBytes) return false;
    pending_bytes_ += bytes.size();
    pending_.push_back(std::move(bytes));
  }
  wake_.notify_one();
  return true;
}

void PtyInputQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    pending_.clear();
    pending_bytes_ = 0;
  }
  wake_.notify_one();
  master_.cancel();
  if (thread_.joinable()) thread_.join();
}

void PtyInputQueue::run() {
  for (;;) {
    std::string bytes;
    {
      // Idle until there is input or the queue closes.
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closed_ || !pending_.empty(); });
      if (closed_) return;
      bytes = std::move(pending_.front());
      pending_.pop_front();
      pending_bytes_ -= bytes.size();
    }
    // A terminal that has gone takes no input; nothing is left to tell.
    static_cast<void>(master_.write_all(bytes));
  }
}

}  // namespace corvix
