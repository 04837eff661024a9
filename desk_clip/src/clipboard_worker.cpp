#include "desk_clip/clipboard_worker.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace desk_clip {

ClipboardWorker::ClipboardWorker(std::unique_ptr<platform::Clipboard> clipboard, std::string missing, Look look)
    : clipboard_(std::move(clipboard)),
      missing_(std::move(missing)),
      look_(std::move(look)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (clipboard_) thread_ = std::thread([this] { run(); });
}

ClipboardWorker::~ClipboardWorker() { stop(); }

void ClipboardWorker::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto put = ::write(wake_.get(), &one, sizeof one);
}

bool ClipboardWorker::post(Step step) {
  {
    std::lock_guard lock(mutex_);
    if (!clipboard_ || stopping_) return false;
    steps_.push_back(std::move(step));
  }
  wake();
  return true;
}

void ClipboardWorker::stop() {
  stopping_ = true;
  wake();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  steps_.clear();  // their callers see the time limit pass or the promise broken
}

void ClipboardWorker::run() {
  auto next_look = std::chrono::steady_clock::now();
  while (!stopping_) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_look) {
      if (look_) look_(*clipboard_);
      listed_.sweep(*clipboard_);
      next_look = std::chrono::steady_clock::now() + kWatchInterval;
      continue;
    }
    clipboard_->pump(std::chrono::duration_cast<std::chrono::milliseconds>(next_look - now), wake_.get());
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read(wake_.get(), &count, sizeof count);
    std::deque<Step> due;
    {
      std::lock_guard lock(mutex_);
      due.swap(steps_);
    }
    for (Step& step : due) {
      if (stopping_) break;
      step(*clipboard_);
    }
  }
}

}  // namespace desk_clip
