// The look at the local clipboard that a clip connection takes every 400 ms:
// a change is sent to the viewer as one frame, a file list before a text
// before a picture, unless it is the echo of what crossed the channel; when
// the viewer has become ready, the current text or picture is sent again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "clip/clip_echo.h"
#include "platform/clipboard.h"

namespace quenlo::clip {

using ClipLog = std::function<void(std::string_view)>;
using ClipSend = std::function<zembrik::Status(std::uint8_t type, std::string_view payload)>;
// The source paths of every entry of a FileList that was sent.
using ClipOffered = std::function<void(const std::vector<std::string>& source_paths)>;

class ClipboardWatcher {
 public:
  ClipboardWatcher(ClipEchoMemory& echo, std::atomic<bool>& viewer_ready, ClipSend send, ClipOffered offered,
                   ClipLog log)
      : echo_(echo),
        viewer_ready_(viewer_ready),
        send_(std::move(send)),
        offered_(std::move(offered)),
        log_(std::move(log)) {}

  // Whether the watcher still runs: false from the first failed send on.
  bool look(platform::Clipboard& clipboard);

 private:
  enum class Why { local_change, re_push };
  bool file_list_step(const std::vector<std::string>& paths);
  bool text_or_picture_step(platform::Clipboard& clipboard, Why why);

  ClipEchoMemory& echo_;
  std::atomic<bool>& viewer_ready_;
  ClipSend send_;
  ClipOffered offered_;
  ClipLog log_;
  std::optional<std::uint32_t> seen_;
  bool ended_ = false;
};

}  // namespace quenlo::clip
