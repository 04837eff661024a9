// The one thread of a clip connection that uses its desktop clipboard: it
// keeps what we offer served, runs the clipboard steps handed to it, gives
// the watcher (when there is one) a look every 400 ms, and keeps the staged
// batches that its file lists name.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "desk_clip/staged_batches.h"
#include "platform/clipboard.h"
#include "platform/unique_fd.h"

namespace desk_clip {

inline constexpr std::chrono::milliseconds kWatchInterval{400};
// A clipboard step handed to the worker is given up after this long.
inline constexpr std::chrono::seconds kClipboardStepLimit{15};

class ClipboardWorker {
 public:
  using Look = std::function<void(platform::Clipboard&)>;
  // `clipboard` may be null (no X11 display): steps then fail with `missing`.
  ClipboardWorker(std::unique_ptr<platform::Clipboard> clipboard, std::string missing, Look look);
  ~ClipboardWorker();
  ClipboardWorker(const ClipboardWorker&) = delete;
  ClipboardWorker& operator=(const ClipboardWorker&) = delete;

  // Runs `step` on the worker's thread and returns its result; the reason
  // when there is no clipboard, the worker has stopped or the step took too long.
  template <class R>
  std::variant<R, std::string> call(std::function<R(platform::Clipboard&)> step) {
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    if (!post(
            [promise, step = std::move(step)](platform::Clipboard& clipboard) { promise->set_value(step(clipboard)); }))
      return missing_;
    if (future.wait_for(kClipboardStepLimit) != std::future_status::ready) return std::string("剪贴板操作超时");
    try {
      return future.get();
    } catch (const std::future_error&) {
      return std::string("剪贴板线程已停");
    }
  }

  using Step = std::function<void(platform::Clipboard&)>;
  // Queues `step` for the worker's thread; false when there is no clipboard
  // or the worker has stopped (the step is then dropped unrun).
  bool post(Step step);
  const std::string& missing() const { return missing_; }
  // Keeps `batch` while this clipboard's file list names it; called by a
  // step right after it put the batch's paths there. The batch goes when
  // the list no longer names it, or with the worker.
  void keep_while_listed(std::shared_ptr<const platform::LocalFolder> batch) { listed_.keep(std::move(batch)); }
  // The clipboard's change count as the worker's thread has seen it, read
  // without waiting for that thread; none without a clipboard.
  std::optional<std::uint32_t> changes() const {
    return clipboard_ ? std::optional<std::uint32_t>(clipboard_->changes()) : std::nullopt;
  }

  void stop();

 private:
  void run();
  void wake();

  std::unique_ptr<platform::Clipboard> clipboard_;
  std::string missing_;
  Look look_;
  platform::UniqueFd wake_;
  std::mutex mutex_;
  std::deque<Step> steps_;
  std::atomic<bool> stopping_{false};
  ListedBatches listed_;  // used on the worker's thread only
  std::thread thread_;
};

}  // namespace desk_clip
