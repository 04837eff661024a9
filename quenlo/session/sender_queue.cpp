#include "session/sender_queue.h"

namespace quenlo::session {

bool SenderQueue::try_put(QueuedAccessUnit unit) {
  {
    std::lock_guard guard(lock_);
    if (closed_ || entries_.size() >= capacity_) return false;
    entries_.push_back(std::move(unit));
  }
  ready_.notify_one();
  return true;
}

std::optional<QueuedAccessUnit> SenderQueue::take(std::chrono::milliseconds limit) {
  std::unique_lock guard(lock_);
  if (!ready_.wait_for(guard, limit, [this] { return closed_ || !entries_.empty(); })) return std::nullopt;
  if (entries_.empty()) return std::nullopt;
  QueuedAccessUnit unit = std::move(entries_.front());
  entries_.pop_front();
  return unit;
}

void SenderQueue::close() {
  {
    std::lock_guard guard(lock_);
    closed_ = true;
  }
  ready_.notify_all();
}

bool SenderQueue::closed() const {
  std::lock_guard guard(lock_);
  return closed_;
}

std::size_t SenderQueue::size() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

}  // namespace quenlo::session
