// The services behind local terminals, shared by the terminal commands and
// the capture commands: the pseudo-terminal table and the capture services
// that its output and the typed input pass through (session logs,
// recordings, expect rules). One per application, made on first use with the
// persisted capture settings; destroying it ends every shell before the
// services that the reader threads call, then closes logs and recordings.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/app.h"
#include "capture/expect/expect_engine.h"
#include "terminal/pty/pty_sessions.h"
#include "capture/recording/recorder.h"
#include "capture/session_log/password_prompt.h"
#include "capture/session_log/session_log.h"

namespace corvix {

class TerminalServices final : public PtyListener {
 public:
  static constexpr std::chrono::milliseconds kTimeoutPeriod{500};

  explicit TerminalServices(App& app);
  ~TerminalServices() override;

  // Output hooks, in order: the event, then the session log, the recorder
  // and the expect engine.
  void on_state(const std::string& id, std::string_view state) override;
  void on_output(const std::string& id, const std::string& text) override;
  void on_exit(const std::string& id, int exit_code) override;

  // Capture hooks of the terminal commands, for every key.
  void on_session_open(const std::string& id, const TabConfig& config, platform::PtySize size);
  // Typed input at a password prompt and expect auto-responses are kept out
  // of the log and the recording.
  void on_input(const std::string& id, const std::string& text);
  void on_resize(const std::string& id, platform::PtySize size);
  void on_session_close(const std::string& id);

  PtySessionTable& ptys() { return *ptys_; }
  SessionLogManager& logs() { return logs_; }
  SessionRecManager& recordings() { return recordings_; }
  ExpectManager& expect() { return expect_; }

  // The folders that recording and log file commands may touch.
  std::vector<std::filesystem::path> allowed_roots() const;
  std::filesystem::path recordings_dir() const;

 private:
  void timeout_loop();

  App& app_;
  SessionLogManager logs_;
  SessionRecManager recordings_;
  ExpectManager expect_;
  PasswordPromptWatch prompts_;
  std::mutex timeout_mutex_;
  std::condition_variable timeout_wake_;
  bool stopping_ = false;
  std::thread timeouts_;
  std::unique_ptr<PtySessionTable> ptys_;  // declared last: its readers stop first
};

// The application's services, made and registered on first use.
TerminalServices& terminal_services(App& app);

}  // namespace corvix
