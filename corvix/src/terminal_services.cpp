#include "terminal_services.h"

#include "bridge/event_names.h"

namespace corvix {

TerminalServices::TerminalServices(App& app) : app_(app), ptys_(std::make_unique<PtySessionTable>(*this)) {}

TerminalServices::~TerminalServices() { ptys_.reset(); }

void TerminalServices::on_state(const std::string& id, std::string_view state) {
  app_.emit(bridge::events::kTerminalState, Json{{"tabId", id}, {"state", state}});
}

void TerminalServices::on_output(const std::string& id, const std::string& text) {
  app_.emit(bridge::events::kTerminalOutput, Json{{"tabId", id}, {"data", text}});
}

void TerminalServices::on_exit(const std::string& id, int exit_code) {
  app_.emit(bridge::events::kTerminalExit, Json{{"tabId", id}, {"exitCode", exit_code}});
}

void TerminalServices::on_session_open(const std::string&, const TabConfig&, platform::PtySize) {}
void TerminalServices::on_input(const std::string&, const std::string&) {}
void TerminalServices::on_resize(const std::string&, platform::PtySize) {}
void TerminalServices::on_session_close(const std::string&) {}

TerminalServices& terminal_services(App& app) {
  static std::mutex creating;
  std::lock_guard lock(creating);
  if (auto existing = app.state<TerminalServices>()) return *existing;
  auto made = std::make_shared<TerminalServices>(app);
  app.manage(made);
  return *made;
}

}  // namespace corvix
