// The reader of a clip connection: the viewer's texts and pictures go onto
// the local clipboard, its file lists to the puller, its ViewerReady raises
// the re-push of the cursor and the clipboard.
#pragma once

#include <atomic>
#include <functional>

#include "clip/clip_echo.h"
#include "clip/clipboard_watcher.h"
#include "desk_clip/clipboard_worker.h"
#include "clip/pull_queue.h"
#include "desk_protocol/channel_frame.h"

namespace quenlo::clip {

inline constexpr std::size_t kClipReadBytes = 4096;

struct ReaderContext {
  int socket;
  ClipEchoMemory& echo;
  ClipPullQueue& queue;
  desk_clip::ClipboardWorker& clipboard;
  std::atomic<bool>& viewer_ready_clipboard;
  std::function<void()> viewer_ready_cursor;  // may be empty
  const std::atomic<bool>& stopping;
  ClipLog log;
};

// Runs until the peer closes, a read fails, the relay refuses or the
// connection stops; then ends the queue's producer side.
void clip_recv_loop(ReaderContext context);

// One received frame, as the loop handles it.
void handle_clip_frame(ReaderContext& context, std::uint8_t type, const std::string& payload);

}  // namespace quenlo::clip
