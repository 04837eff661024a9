#include "transfer/common/background_commits.h"

#include <boost/asio/post.hpp>

namespace corvix::transfer {

BackgroundCommits::~BackgroundCommits() { workers_.join(); }

void BackgroundCommits::commit(PartialFile file) {
  {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [this] { return queued_ < kBacklog; });
    ++queued_;
  }
  boost::asio::post(workers_, [this, file = std::move(file)]() mutable {
    const bool committed = static_cast<bool>(file.commit());
    {
      const std::lock_guard lock(mutex_);
      --queued_;
      if (!committed) ++failed_;
    }
    settled_.notify_all();
  });
}

std::uint32_t BackgroundCommits::finish() {
  std::unique_lock lock(mutex_);
  settled_.wait(lock, [this] { return queued_ == 0; });
  return failed_;
}

}  // namespace corvix::transfer
