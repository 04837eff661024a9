#include "supervise/session_events.h"

#include <utility>

namespace quenlo::supervise {

std::string_view event_name(std::uint32_t type) {
  switch (type) {
    case 1: return "CONSOLE_CONNECT（控制台会话连上）";
    case 2: return "CONSOLE_DISCONNECT（控制台会话断开 / 切换用户）";
    case 3: return "REMOTE_CONNECT";
    case 4: return "REMOTE_DISCONNECT";
    case 5: return "SESSION_LOGON";
    case 6: return "SESSION_LOGOFF（注销）";
    case 7: return "SESSION_LOCK（锁屏）";
    case 8: return "SESSION_UNLOCK（解锁）";
    case 9: return "SESSION_REMOTE_CONTROL";
    default: return "<未知事件>";
  }
}

EventClass event_class(std::uint32_t type) {
  switch (type) {
    case 1: case 3: case 5: case 8: case 9: return EventClass::desktop_available;
    case 2: case 4: case 6: case 7: return EventClass::desktop_gone;
    default: return EventClass::none;
  }
}

void SessionEventQueue::push(SessionEvent event) {
  const std::lock_guard lock(lock_);
  events_.push_back(event);
}

std::vector<SessionEvent> SessionEventQueue::take_all() {
  const std::lock_guard lock(lock_);
  return std::exchange(events_, {});
}

}  // namespace quenlo::supervise
