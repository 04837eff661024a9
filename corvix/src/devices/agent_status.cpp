#include "devices/agent_status.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/app.h"
#include "core/event_names.h"

namespace corvix::devices {

SharedAgent& SharedAgent::of(App& app) {
  static std::mutex made;
  const std::lock_guard guard(made);
  auto agent = app.state<SharedAgent>();
  if (!agent) {
    agent = std::make_shared<SharedAgent>();
    app.manage(agent);
  }
  return *agent;
}

AgentStatus SharedAgent::snapshot() const {
  const std::lock_guard guard(mutex_);
  return status_;
}

AgentStatus SharedAgent::change(const std::function<void(AgentStatus&)>& edit) {
  const std::lock_guard guard(mutex_);
  edit(status_);
  return status_;
}

void SharedAgent::publish(App& app, const std::function<void(AgentStatus&)>& edit) {
  const AgentStatus copy = change(edit);
  app.emit_text(events::kDevicesStatus, status_json(copy));
}

std::string status_json(const AgentStatus& status) { return record::to_text(status, record::Style::compact); }

std::string rfc3339_now() {
  const auto now = std::chrono::system_clock::now();
  const auto since = now.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
  if (nanos < 0) nanos = 0;
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm utc{};
  ::gmtime_r(&whole, &utc);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc);
  std::string text = date;
  if (nanos != 0) {
    char fraction[16];
    if (nanos % 1'000'000 == 0) {
      std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    } else if (nanos % 1000 == 0) {
      std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(nanos / 1000));
    } else {
      std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(nanos));
    }
    text += fraction;
  }
  return text + "+00:00";
}

}  // namespace corvix::devices
