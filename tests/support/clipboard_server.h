// Pumps a clipboard instance on a thread of its own, so that others can read
// what it offers while the test reads them; stopped and joined on leaving.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/clipboard.h"

namespace zembrik::testing {

class ClipboardServer {
 public:
  explicit ClipboardServer(platform::Clipboard& clipboard)
      : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), thread_([this, &clipboard] {
          while (!stop_) clipboard.pump(std::chrono::milliseconds(200), wake_);
        }) {}
  ~ClipboardServer() {
    stop_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto put = ::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(wake_);
  }
  ClipboardServer(const ClipboardServer&) = delete;
  ClipboardServer& operator=(const ClipboardServer&) = delete;

 private:
  std::atomic<bool> stop_{false};
  int wake_;
  std::thread thread_;
};

}  // namespace zembrik::testing
