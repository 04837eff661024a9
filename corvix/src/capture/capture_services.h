// What a terminal's traffic passes through besides the page: session logs,
// recordings and expect rules, with the password-prompt watch that keeps typed
// secrets out of the first two. One per application, made on first use with
// the persisted capture settings; every kind of terminal (local or remote)
// feeds it the same way. Destroying it stops the expect time-outs, then closes
// logs and recordings.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/expect/expect_engine.h"
#include "capture/recording/recorder.h"
#include "capture/session_log/password_prompt.h"
#include "capture/session_log/session_log.h"
#include "core/app.h"
#include "state/tab_config.h"

namespace corvix {

class CaptureServices {
 public:
  static constexpr std::chrono::milliseconds kTimeoutPeriod{500};

  explicit CaptureServices(App& app);
  ~CaptureServices();
  CaptureServices(const CaptureServices&) = delete;
  CaptureServices& operator=(const CaptureServices&) = delete;

  // The application's instance, made and registered on first use.
  static CaptureServices& of(App& app);

  // A terminal's output before the page sees it: the password-prompt watch
  // must know of a prompt before the user can answer it.
  void watch_prompts(const std::string& id, const std::string& text);
  // A terminal's output after the page: the session log, the recorder, then
  // the expect engine (matches go out as events).
  void on_output(const std::string& id, const std::string& text);
  void on_session_open(const std::string& id, const TabConfig& config, std::uint16_t cols, std::uint16_t rows);
  // Typed input at a password prompt, into a terminal that reads lines
  // without echo (`hidden`), and expect auto-responses are kept out of the log
  // and the recording.
  void on_input(const std::string& id, const std::string& text, bool hidden = false);
  void on_resize(const std::string& id, std::uint16_t cols, std::uint16_t rows);
  void on_session_close(const std::string& id);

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
};

}  // namespace corvix
