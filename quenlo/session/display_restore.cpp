#include "session/display_restore.h"

#include <cstdlib>

namespace quenlo::session {

namespace {

// The guard that std::exit restores through; one session at a time.
std::mutex active_lock;
DisplayRestoreGuard* active_guard = nullptr;

void restore_at_exit() {
  std::lock_guard guard(active_lock);
  if (active_guard) active_guard->restore();
}

}  // namespace

DisplayRestoreGuard::DisplayRestoreGuard(DisplayFollow& follow, Log log)
    : follow_(follow), log_(std::move(log)) {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(restore_at_exit); });
  std::lock_guard guard(active_lock);
  active_guard = this;
}

DisplayRestoreGuard::~DisplayRestoreGuard() {
  {
    std::lock_guard guard(active_lock);
    if (active_guard == this) active_guard = nullptr;
  }
  restore();
}

void DisplayRestoreGuard::restore() {
  std::call_once(restored_, [this] {
    if (auto message = follow_.restore_display_mode(); message && log_) log_(*message);
  });
}

}  // namespace quenlo::session
