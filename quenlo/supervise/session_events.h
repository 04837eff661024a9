// Session-change events as the service host queues them: their numbers, the
// names the log shows and the class the supervision loop acts on.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

namespace quenlo::supervise {

enum class SessionEventType : std::uint32_t {
  console_connect = 1,
  console_disconnect = 2,
  remote_connect = 3,
  remote_disconnect = 4,
  session_logon = 5,
  session_logoff = 6,
  session_lock = 7,
  session_unlock = 8,
  session_remote_control = 9,
};

enum class EventClass { desktop_available, desktop_gone, none };

inline constexpr std::uint32_t kUnknownSession = 0xFFFFFFFF;

struct SessionEvent {
  std::uint32_t type = 0;
  std::uint32_t session = kUnknownSession;
  bool operator==(const SessionEvent&) const = default;
};

std::string_view event_name(std::uint32_t type);
EventClass event_class(std::uint32_t type);

// Filled by the session source's thread, emptied whole by the loop.
class SessionEventQueue {
 public:
  void push(SessionEvent event);
  std::vector<SessionEvent> take_all();

 private:
  std::mutex lock_;
  std::vector<SessionEvent> events_;
};

}  // namespace quenlo::supervise
