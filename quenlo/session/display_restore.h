// The native display mode put back once, whichever way a session ends: by
// restore() at the session's end or before the process ends itself, at the
// guard's end (early returns, exceptions) and at exit() while the guard stands.
#pragma once

#include <functional>
#include <mutex>
#include <string_view>

#include "session/display_follow.h"

namespace quenlo::session {

class DisplayRestoreGuard {
 public:
  using Log = std::function<void(std::string_view)>;
  DisplayRestoreGuard(DisplayFollow& follow, Log log);
  ~DisplayRestoreGuard();
  DisplayRestoreGuard(const DisplayRestoreGuard&) = delete;
  DisplayRestoreGuard& operator=(const DisplayRestoreGuard&) = delete;

  // The first call restores and logs the outcome; later calls do nothing.
  void restore();

 private:
  DisplayFollow& follow_;
  Log log_;
  std::once_flag restored_;
};

}  // namespace quenlo::session
