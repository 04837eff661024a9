#include "terminal/flow/output_flow.h"

#include <algorithm>

#include "base/byte_scan.h"

namespace corvix {

std::uint64_t OutputFlow::units_of(std::string_view utf8) { return zembrik::utf16_length(utf8); }

std::uint64_t OutputFlow::window_among(std::uint64_t busy) const {
  const std::uint64_t share = shared_ / std::max<std::uint64_t>(busy, 1);
  return std::min(high_, std::max(share, least_));
}

bool OutputFlow::held_locked(Backlog& backlog) const {
  const std::uint64_t high = window_among(busy_);
  const std::uint64_t low = high * low_ / high_;  // the same proportion as the marks alone
  if (backlog.units > high) backlog.holding = true;
  if (backlog.units < low) backlog.holding = false;
  return backlog.holding;
}

void OutputFlow::set_units_locked(Backlog& backlog, std::uint64_t units) {
  if (backlog.units == 0 && units > 0) ++busy_;
  if (backlog.units > 0 && units == 0) --busy_;
  backlog.units = units;
}

void OutputFlow::sent(const std::string& id, std::uint64_t units) {
  std::lock_guard lock(mutex_);
  Backlog& backlog = backlogs_[id];
  set_units_locked(backlog, backlog.units + units);
  held_locked(backlog);
}

void OutputFlow::acknowledged(const std::string& id, std::uint64_t units) {
  {
    std::lock_guard lock(mutex_);
    const auto found = backlogs_.find(id);
    if (found == backlogs_.end()) return;
    Backlog& backlog = found->second;
    const std::uint64_t busy_before = busy_;
    set_units_locked(backlog, backlog.units - std::min(units, backlog.units));
    // One terminal fewer in flight widens every other's window.
    if (held_locked(backlog) && busy_ == busy_before) return;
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
    set_units_locked(found->second, 0);
    found->second.holding = false;
  }
  released_.notify_all();
  return unacknowledged;
}

void OutputFlow::forget(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    const auto found = backlogs_.find(id);
    if (found == backlogs_.end()) return;
    set_units_locked(found->second, 0);
    backlogs_.erase(found);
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
