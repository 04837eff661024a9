// The services behind local terminals, shared by the terminal commands and
// the capture commands: the pseudo-terminal table and the capture services
// that its output and the typed input pass through. One per application,
// made on first use; destroying it ends every shell before the services that
// the reader threads call.
#pragma once

#include <memory>
#include <string>

#include "app.h"
#include "pty/pty_sessions.h"

namespace corvix {

class TerminalServices final : public PtyListener {
 public:
  explicit TerminalServices(App& app);
  ~TerminalServices() override;

  // Output hooks, in order: the event, then the capture services.
  void on_state(const std::string& id, std::string_view state) override;
  void on_output(const std::string& id, const std::string& text) override;
  void on_exit(const std::string& id, int exit_code) override;

  // Capture hooks of the terminal commands, for every key.
  void on_session_open(const std::string& id, const TabConfig& config, platform::PtySize size);
  void on_input(const std::string& id, const std::string& text);
  void on_resize(const std::string& id, platform::PtySize size);
  void on_session_close(const std::string& id);

  PtySessionTable& ptys() { return *ptys_; }

 private:
  App& app_;
  std::unique_ptr<PtySessionTable> ptys_;  // declared last: its readers stop first
};

// The application's services, made and registered on first use.
TerminalServices& terminal_services(App& app);

}  // namespace corvix
