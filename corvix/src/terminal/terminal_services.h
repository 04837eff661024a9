// The services behind local terminals: the pseudo-terminal table, whose
// output goes to the page and then through the capture services. One per
// application, made on first use; destroying it ends every shell before the
// capture services that the reader threads call.
#pragma once

#include <memory>
#include <string>

#include "capture/capture_services.h"
#include "core/app.h"
#include "terminal/pty/pty_sessions.h"

namespace corvix {

class TerminalServices final : public PtyListener {
 public:
  TerminalServices(App& app, std::shared_ptr<CaptureServices> capture);
  ~TerminalServices() override;

  // The application's instance, made and registered on first use.
  static TerminalServices& of(App& app);

  // Output hooks: the prompt watch, the event, then the capture services.
  void on_state(const std::string& id, std::string_view state) override;
  void on_output(const std::string& id, const std::string& text) override;
  void on_exit(const std::string& id, int exit_code) override;

  PtySessionTable& ptys() { return *ptys_; }
  CaptureServices& capture() { return *capture_; }

 private:
  App& app_;
  std::shared_ptr<CaptureServices> capture_;  // outlives the readers
  std::unique_ptr<PtySessionTable> ptys_;     // declared last: its readers stop first
};

}  // namespace corvix
