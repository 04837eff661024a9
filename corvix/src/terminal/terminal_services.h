// The services behind terminals: the pseudo-terminal table and the SSH
// sessions, whose output goes to the page and then through the capture services. One per
// application, made on first use; destroying it ends every shell before the
// capture services that the reader threads call.
#pragma once

#include <memory>
#include <string>

#include "capture/capture_services.h"
#include "core/app.h"
#include "ssh/session/ssh_sessions.h"
#include "terminal/flow/output_flow.h"
#include "terminal/pty/pty_sessions.h"

namespace corvix {

class TerminalServices final : public PtyListener, public ssh::ShellListener {
 public:
  TerminalServices(App& app, std::shared_ptr<CaptureServices> capture);
  ~TerminalServices() override;

  // The application's instance, made and registered on first use.
  static TerminalServices& of(App& app);
  App& app() { return app_; }

  // Output hooks: the prompt watch, the event, then the capture services.
  void on_state(const std::string& id, std::string_view state) override;
  void on_output(const std::string& id, const std::string& text) override;
  void on_exit(const std::string& id, int exit_code) override;
  void on_forward_problem(const std::string& id, std::string_view level, const std::string& message) override;
  void after_output(const std::string& id, const std::function<bool()>& ending) override;
  bool output_held(const std::string& id) override;
  std::function<std::string(std::string_view, bool)> text_decoder() override;

  PtySessionTable& ptys() { return *ptys_; }
  ssh::SshSessionTable& ssh() { return *ssh_; }
  CaptureServices& capture() { return *capture_; }
  OutputFlow& flow() { return flow_; }

 private:
  App& app_;
  std::shared_ptr<CaptureServices> capture_;  // outlives the readers
  OutputFlow flow_;                            // likewise
  std::unique_ptr<PtySessionTable> ptys_;     // its readers stop before the capture services go
  std::shared_ptr<ssh::SshSessionTable> ssh_;  // likewise its connection owners
};

}  // namespace corvix
