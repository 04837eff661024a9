// The file puller of a clip connection: each FileList batch that the viewer
// offered is fetched over the file channel, one file at a time, into a
// staged batch folder of its own, and the top-level items that arrived go
// onto the clipboard as a file list; the clipboard then keeps the batch
// while its list names it. A batch larger than the staging folder's free
// space is not pulled.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "clip/clip_echo.h"
#include "clip/clipboard_watcher.h"
#include "desk_clip/clipboard_worker.h"
#include "desk_clip/staged_batches.h"
#include "clip/pull_queue.h"

namespace quenlo::clip {

// The file channel as the puller uses it.
class FilePullPort {
 public:
  virtual ~FilePullPort() = default;
  // Whether the pull of the peer's `remote` path into `local` was queued.
  virtual bool request_file_pull(const std::string& remote, const std::filesystem::path& local) = 0;
  // 0 when the channel has neither a pull pending nor a receive in progress, or there is no channel.
  virtual unsigned file_inbound_busy_count() = 0;
};

struct PullTimes {
  std::chrono::milliseconds limit{120'000};  // per file, for the file channel to take its pull
  std::chrono::milliseconds poll{120};
};

struct PullContext {
  ClipPullQueue& queue;
  EchoCell<std::vector<std::string>>& echo_files;
  desk_clip::ClipboardWorker& clipboard;
  std::shared_ptr<desk_clip::StagingRoot> staging;  // null: no batch is pulled
  std::shared_ptr<FilePullPort> files;
  PullTimes times;
  const std::atomic<bool>& stopping;
  ClipLog log;
};

// Runs until the queue is ended and empty, or the connection stops.
void clip_file_pull_loop(PullContext context);


}  // namespace quenlo::clip
