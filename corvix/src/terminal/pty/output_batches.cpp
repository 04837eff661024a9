#include "terminal/pty/output_batches.h"

#include <algorithm>

namespace corvix {

bool OutputBatches::put(std::string_view bytes) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [this] { return closed_ || waiting_.size() < limits_.limit; });
  if (closed_) return false;
  const std::size_t before = waiting_.size();
  waiting_.append(bytes);
  last_put_ = Clock::now();
  // The taker waits for first bytes or, in a burst, for a full batch; other
  // puts let it sleep out its gap.
  const bool wake = before == 0 || (before < limits_.batch && waiting_.size() >= limits_.batch);
  lock.unlock();
  if (wake) more_.notify_one();
  return true;
}

void OutputBatches::end() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  more_.notify_one();
}

void OutputBatches::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    waiting_.clear();
  }
  more_.notify_all();
  room_.notify_all();
}

bool OutputBatches::take(std::string& out) {
  std::unique_lock lock(mutex_);
  more_.wait(lock, [this] { return closed_ || ended_ || !waiting_.empty(); });
  if (closed_ || waiting_.empty()) return false;
  const auto span_end = Clock::now() + limits_.span;
  while (!closed_ && !ended_ && waiting_.size() < limits_.batch) {
    const auto until = std::min(last_put_ + limits_.gap, span_end);
    if (Clock::now() >= until) break;
    more_.wait_until(lock, until);
  }
  if (closed_) return false;
  if (waiting_.size() <= limits_.batch) {
    out.swap(waiting_);  // the two buffers take turns, keeping their room
    waiting_.clear();
  } else {
    // Only the rest past the batch is copied while the reader is kept out.
    out.swap(waiting_);
    waiting_.assign(out, limits_.batch);
    out.resize(limits_.batch);
  }
  lock.unlock();
  room_.notify_one();
  return true;
}

}  // namespace corvix
