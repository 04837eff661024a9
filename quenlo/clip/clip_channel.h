// One clip connection to the viewer: its writer, echo memory, pull queue and
// its three threads (reader, clipboard worker with the watcher, file
// puller). Stopping a connection ends and joins all three; the newest
// connection replaces and stops the one before it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "clip/clip_echo.h"
#include "clip/clip_writer.h"
#include "clip/clipboard_watcher.h"
#include "desk_clip/clipboard_worker.h"
#include "clip/file_puller.h"
#include "clip/pull_queue.h"
#include "platform/unique_fd.h"
#include "support/push_target.h"

namespace quenlo::clip {

struct ClipChannelOptions {
  ClipLog log;                                // empty: the agent's log
  std::function<void()> viewer_ready_cursor;  // the session loop's re-push of the cursor
  std::shared_ptr<FilePullPort> files;        // empty: the process's file channel
  PullTimes pull_times;
};

class ClipChannel {
 public:
  // Starts the threads on a connected socket (the relay's first line already written).
  static std::shared_ptr<ClipChannel> start(platform::UniqueFd socket, ClipChannelOptions options);
  ~ClipChannel();
  ClipChannel(const ClipChannel&) = delete;
  ClipChannel& operator=(const ClipChannel&) = delete;

  const std::shared_ptr<ClipWriter>& writer() const { return writer_; }
  // Ends the threads; the files it offered are no longer served.
  void stop();

 private:
  explicit ClipChannel(platform::UniqueFd socket, ClipChannelOptions options);

  ClipChannelOptions options_;
  std::shared_ptr<ClipWriter> writer_;
  ClipEchoMemory echo_;
  ClipPullQueue queue_;
  std::atomic<bool> viewer_ready_clipboard_{false};
  std::atomic<bool> stopping_{false};
  bool stopped_ = false;  // under stop_mutex_
  std::mutex stop_mutex_;
  std::unique_ptr<desk_clip::ClipboardWorker> clipboard_;
  std::thread reader_, puller_;
};

// The newest connection: it stops the one it replaces. Null stops the current one.
void install_clip_channel(std::shared_ptr<ClipChannel> channel);

// Connects to the relay (12 attempts of 2 s, 2 s apart), writes the clip
// channel's first line, starts the connection and installs it; none when it
// could not be had. Without a cursor hook a ViewerReady raises the session
// loop's `viewer_ready_cursor`.
std::shared_ptr<ClipChannel> connect_clip_channel(const support::SocketAddress& relay, const std::string& room,
                                                  const std::optional<std::string>& ticket, ClipChannelOptions options);

}  // namespace quenlo::clip
