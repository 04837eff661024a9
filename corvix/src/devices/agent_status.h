// This machine's agent status, shared by the heartbeat loop, the tunnel agent
// and the devices_status command: one holder per application, guarded by one
// mutex that is never held across a request or a wait. Every writer changes
// the fields under the lock, takes a copy and emits "devices:status" with the
// copy after releasing it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/record/record.h"
#include "core/base.h"

namespace corvix {
class App;
}

namespace corvix::devices {

struct AgentStatus {
  bool registered = false;
  bool running = false;
  std::string device_id;
  std::string name;
  bool auto_enroll = false;
  bool relay_ready = false;
  std::string last_heartbeat_at;
  std::string last_error;
  std::string lan_ip;

  bool operator==(const AgentStatus&) const = default;
};

class SharedAgent {
 public:
  // The application's holder, made and registered at first use.
  static SharedAgent& of(App& app);

  AgentStatus snapshot() const;
  // Changes the status under the lock; returns the copy taken before unlocking.
  AgentStatus change(const std::function<void(AgentStatus&)>& edit);
  // change(), then "devices:status" with the copy.
  void publish(App& app, const std::function<void(AgentStatus&)>& edit);

 private:
  mutable std::mutex mutex_;
  AgentStatus status_;
};

std::string status_json(const AgentStatus& status);

// Now in UTC as RFC 3339 with a numeric zero offset and the fraction of a
// second in 3, 6 or 9 digits as needed (none when zero).
std::string rfc3339_now();

}  // namespace corvix::devices

namespace zembrik::record {
ZEMBRIK_RECORD(corvix::devices::AgentStatus, registered, running, device_id, name, auto_enroll, relay_ready,
               last_heartbeat_at, last_error, lan_ip);
}  // namespace zembrik::record
