#include "terminal/flow/output_flow.h"

namespace corvix {

std::uint64_t OutputFlow::units_of(std::string_view utf8) {
  std::uint64_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;  // a lead byte starts a character
    if (byte >= 0xF0) ++units;           // beyond the BMP: a surrogate pair
  }
  return units;
}

bool OutputFlow::held_locked(Backlog& backlog) const {
  if (backlog.units > high_) backlog.holding = true;
  if (backlog.units < low_) backlog.holding = false;
  return backlog.holding;
}

void OutputFlow::sent(const std::string& id, std::uint64_t units) {
  std::lock_guard lock(mutex_);
  Backlog& backlog = backlogs_[id];
  backlog.units += units;
  held_locked(backlog);
}

void OutputFlow::acknowledged(const std::string& id, std::uint64_t units) {
  {
    std::lock_guard lock(mutex_);
    const auto found = backlogs_.find(id);
    if (found == backlogs_.end()) return;
    Backlog& backlog = found->second;
    backlog.units -= std::min(units, backlog.units);
    if (held_locked(backlog)) return;
  }
  released_.notify_all();
}

bool OutputFlow::reattach(const std::string& id) {
  bool unacknowledged = false;
  {
    std::lock_guard lock(mutex_);
    const auto found = backlogs_.find(id);
    if (found == backlogs_.end()) return false;
    unacknowledged = found->second.units > 0;
    found->second = {};
  }
  released_.notify_all();
  return unacknowledged;
}

void OutputFlow::forget(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    backlogs_.erase(id);
  }
  released_.notify_all();
}

bool OutputFlow::held(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto found = backlogs_.find(id);
  return found != backlogs_.end() && held_locked(found->second);
}

void OutputFlow::wait_while_held(const std::string& id, const std::function<bool()>& stop,
                                 std::chrono::milliseconds tick) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto found = backlogs_.find(id);
    if (found == backlogs_.end() || !held_locked(found->second) || stop()) return;
    released_.wait_for(lock, tick);
  }
}

}  // namespace corvix
