#include "terminal/terminal_services.h"

#include "core/event_names.h"
#include "base/log.h"
#include "core/base.h"
#include "base/record/text_writer.h"
#include "state/state_file.h"

namespace corvix {

namespace {

constexpr std::string_view kTarget = "corvix_lib";

// {"tabId":...,<key>:<text>} with the keys in this order.
std::string payload(std::string_view tab, std::initializer_list<std::pair<std::string_view, std::string_view>> texts) {
  record::TextWriter w(record::Style::compact);
  w.begin_object();
  w.key("tabId");
  w.string(tab);
  for (const auto& [key, value] : texts) {
    w.key(key);
    w.string(value);
  }
  w.end_object();
  return w.take();
}

}  // namespace

TerminalServices::TerminalServices(App& app) : app_(app) {
  const AppState state = store::load_state();
  logs_.apply_settings(state.sessionLog);
  recordings_.apply_settings(state.recording);
  timeouts_ = std::thread(&TerminalServices::timeout_loop, this);
  ptys_ = std::make_unique<PtySessionTable>(*this);
}

TerminalServices::~TerminalServices() {
  ptys_.reset();
  {
    std::lock_guard lock(timeout_mutex_);
    stopping_ = true;
  }
  timeout_wake_.notify_all();
  timeouts_.join();
  logs_.close_all();
  recordings_.stop_all();
}

void TerminalServices::timeout_loop() {
  std::unique_lock lock(timeout_mutex_);
  while (!timeout_wake_.wait_for(lock, kTimeoutPeriod, [this] { return stopping_; })) {
    lock.unlock();
    for (const auto& hit : expect_.collect_timeouts()) {
      log::info(kTarget, "[expect] timeout tab=" + hit.tab + " rule=" + hit.rule_id + " pattern=" + hit.pattern);
      app_.emit_text(bridge::events::kExpectTimeout, payload(hit.tab, {{"ruleId", hit.rule_id}, {"pattern", hit.pattern}}));
    }
    lock.lock();
  }
}

void TerminalServices::on_state(const std::string& id, std::string_view state) {
  app_.emit_text(bridge::events::kTerminalState, payload(id, {{"state", state}}));
}

void TerminalServices::on_output(const std::string& id, const std::string& text) {
  app_.emit_text(bridge::events::kTerminalOutput, payload(id, {{"data", text}}));
  prompts_.on_output(id, text);
  logs_.append_output(id, text);
  recordings_.on_output(id, text);
  for (const auto& hit : expect_.scan(id, text)) {
    log::info(kTarget, "[expect] matched tab=" + hit.tab + " rule=" + hit.rule_id + " pattern=" + hit.pattern);
    app_.emit_text(bridge::events::kExpectMatch,
                   payload(hit.tab, {{"ruleId", hit.rule_id}, {"pattern", hit.pattern}, {"text", hit.text}}));
  }
}

void TerminalServices::on_exit(const std::string& id, int exit_code) {
  record::TextWriter w(record::Style::compact);
  w.begin_object();
  w.key("tabId");
  w.string(id);
  w.key("exitCode");
  w.signed_integer(exit_code);
  w.end_object();
  app_.emit_text(bridge::events::kTerminalExit, w.take());
}

void TerminalServices::on_session_open(const std::string& id, const TabConfig& config, platform::PtySize size) {
  const SessionMeta meta = session_meta_for_tab(id, config);
  logs_.open_tab(meta, config.sessionLogMode);
  recordings_.on_open(meta, size.cols, size.rows, logs_.settings().dir);
}

void TerminalServices::on_input(const std::string& id, const std::string& text) {
  const bool auto_response = expect_.take_auto_response(id, text);
  if (auto_response || prompts_.prompt_shown(id)) return;
  logs_.record_input(id, text);
  recordings_.on_input(id, text);
}

void TerminalServices::on_resize(const std::string& id, platform::PtySize size) {
  recordings_.on_resize(id, size.cols, size.rows);
}

void TerminalServices::on_session_close(const std::string& id) {
  logs_.close_tab(id);
  recordings_.on_close(id);
  expect_.clear(id);
  prompts_.forget(id);
}

std::filesystem::path TerminalServices::recordings_dir() const {
  return resolve_rec_dir(recordings_.settings(), logs_.settings().dir);
}

std::vector<std::filesystem::path> TerminalServices::allowed_roots() const {
  return {recordings_dir(), session_log_root(logs_.settings())};
}

TerminalServices& terminal_services(App& app) {
  static std::mutex creating;
  std::lock_guard lock(creating);
  if (auto existing = app.state<TerminalServices>()) return *existing;
  auto made = std::make_shared<TerminalServices>(app);
  app.manage(made);
  return *made;
}

}  // namespace corvix
