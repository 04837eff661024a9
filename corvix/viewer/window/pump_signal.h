// Wakes the window thread for a tick from any thread; wakes that come while
// one is pending merge into one.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace corvix::viewer {

class PumpSignal {
 public:
  PumpSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~PumpSignal() {
    if (fd_ >= 0) ::close(fd_);
  }
  PumpSignal(const PumpSignal&) = delete;
  PumpSignal& operator=(const PumpSignal&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // A failed post is ignored, like a failed window message.
  void post() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
  }
  // Takes the pending wakes; whether there were any.
  bool take() const {
    std::uint64_t count = 0;
    return ::read(fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count) && count > 0;
  }

 private:
  int fd_;
};

}  // namespace corvix::viewer
