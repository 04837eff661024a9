#include "logind/session_list.h"

namespace quenlo::logind {

namespace {

std::string padded_left(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padded_right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

std::string format_sessions(const std::vector<SessionRecord>& sessions, const std::optional<std::string>& console) {
  std::string out = "=== 终端会话（共 " + std::to_string(sessions.size()) + "）===\n";
  for (const SessionRecord& session : sessions) {
    out += "会话 " + padded_left(session.id, 2) + "  " + padded_right(session.seat.empty() ? "<null>" : session.seat, 16) +
           " state=" + session.state + " " + (console && *console == session.id ? "← console" : "") + "\n";
  }
  return out;
}

zembrik::Status list_sessions(std::ostream& out) {
  auto source = LogindSource::connect(std::nullopt);
  if (!source) return source.failure();
  auto sessions = source.value()->list_sessions();
  if (!sessions) return sessions.failure();
  auto console = source.value()->active_console();
  if (!console) return console.failure();
  std::optional<std::string> console_id;
  for (const SessionRecord& session : sessions.value()) {
    if (console.value() && session.number == *console.value()) console_id = session.id;
  }
  out << format_sessions(sessions.value(), console_id);
  return {};
}

}  // namespace quenlo::logind
