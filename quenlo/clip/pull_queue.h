// FileList batches from a connection's reader to its file puller, first in
// first out. Queuing fails once the puller has ended; taking waits for a
// batch and fails once the reader has ended and nothing is left.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "desk_clip/clip_entries.h"

namespace quenlo::clip {

using ClipBatch = std::vector<desk_clip::ClipFileEntry>;

class ClipPullQueue {
 public:
  bool put(ClipBatch batch) {
    std::lock_guard lock(mutex_);
    if (consumer_gone_) return false;
    batches_.push_back(std::move(batch));
    ready_.notify_one();
    return true;
  }
  std::optional<ClipBatch> take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !batches_.empty() || producer_gone_; });
    if (batches_.empty()) return std::nullopt;
    ClipBatch batch = std::move(batches_.front());
    batches_.pop_front();
    return batch;
  }
  void end_producer() {
    std::lock_guard lock(mutex_);
    producer_gone_ = true;
    ready_.notify_all();
  }
  void end_consumer() {
    std::lock_guard lock(mutex_);
    consumer_gone_ = true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ClipBatch> batches_;
  bool producer_gone_ = false;
  bool consumer_gone_ = false;
};

}  // namespace quenlo::clip
