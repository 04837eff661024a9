// The clipboard file relay: while RDP sessions run, one thread watches the
// clipboard and, when a settled file list names only files of the relay
// folder, gives copies stored as "name_<n>" their real names and offers the
// corrected list. Its lines go to clip-bridge.log in the data directory.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/unique_fd.h"

namespace corvix::rdp::clip {

// Where the relay expects the client's pasted files.
std::filesystem::path relay_folder(const std::filesystem::path& private_base);

void relay_log(std::string_view text);

class ClipFileRelay {
 public:
  ClipFileRelay() = default;
  ~ClipFileRelay();
  ClipFileRelay(const ClipFileRelay&) = delete;
  ClipFileRelay& operator=(const ClipFileRelay&) = delete;

  // Starts the thread unless it runs or ZEMBRIK_RDP_BRIDGE is "0" or "false".
  void start();
  // Ends the thread and waits for it (it looks at its wake-up at once).
  void stop();
  bool running();

 private:
  void run();

  std::mutex mutex_;
  std::thread thread_;
  platform::UniqueFd wake_;
  std::atomic<bool> stopping_{false};
};

}  // namespace corvix::rdp::clip
