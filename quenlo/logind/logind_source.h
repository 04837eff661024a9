// Sessions and their events from logind (org.freedesktop.login1 over D-Bus):
// the active session of seat0 is the console session; lock, unlock, new and
// removed sessions and a change of the active session become session events.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "supervise/session_events.h"
#include "supervise/supervision_loop.h"

namespace quenlo::logind {

struct SessionRecord {
  std::string id;           // logind's session id ("2", "c1")
  std::uint32_t number = 0; // the id as the loop counts sessions
  uid_t uid = 0;
  std::string user;
  std::string seat;         // "" when the session has none
  std::string type;         // "x11", "wayland", "tty", ...
  std::string display;      // the X display of an x11 session
  std::string state;        // "active", "online", "closing"
  pid_t leader = 0;         // the session's first process, 0 when logind names none
  bool remote = false;
};

// A logind id as a number: its own value when it is decimal, otherwise
// 0x80000000 plus its place in this process's table of such ids.
std::uint32_t session_number(const std::string& id);
// logind's object-path escaping undone ("_32" → "2").
std::string unescape_path_label(const std::string& label);

class LogindSource : public supervise::SessionSource {
 public:
  // The system bus, or the bus at `bus_address` (tests).
  static zembrik::Result<std::unique_ptr<LogindSource>> connect(const std::optional<std::string>& bus_address);
  ~LogindSource() override;

  std::optional<std::uint32_t> console_session() override;
  std::vector<supervise::SessionEvent> take_events() override;

  zembrik::Result<std::vector<SessionRecord>> list_sessions();
  zembrik::Result<SessionRecord> session(std::uint32_t number);
  // The active seat0 session's number; none when seat0 has none.
  zembrik::Result<std::optional<std::uint32_t>> active_console();

  struct Bus;

 private:
  explicit LogindSource(std::unique_ptr<Bus> bus);
  std::unique_ptr<Bus> bus_;
};

}  // namespace quenlo::logind
