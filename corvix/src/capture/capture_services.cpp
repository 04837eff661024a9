#include "capture/capture_services.h"

#include "base/log.h"
#include "base/record/text_writer.h"
#include "capture/log_target.h"
#include "core/base.h"
#include "core/event_names.h"
#include "core/quit.h"
#include "state/state_file.h"

namespace corvix {

namespace {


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

CaptureServices::CaptureServices(App& app) : app_(app) {
  const AppState state = store::load_state();
  logs_.apply_settings(state.sessionLog);
  recordings_.apply_settings(state.recording);
  timeouts_ = std::thread(&CaptureServices::timeout_loop, this);
}

CaptureServices::~CaptureServices() {
  {
    std::lock_guard lock(timeout_mutex_);
    stopping_ = true;
  }
  timeout_wake_.notify_all();
  timeouts_.join();
  logs_.close_all();
  recordings_.stop_all();
}

CaptureServices& CaptureServices::of(App& app) {
  static std::mutex creating;
  std::lock_guard lock(creating);
  if (auto existing = app.state<CaptureServices>()) return *existing;
  auto made = std::make_shared<CaptureServices>(app);
  app.manage(made);
  // The main window's end closes what is open; a quit leaves that to the exit.
  quit::add_end_step(app, [weak = std::weak_ptr(made)](quit::Ending ending) {
    if (ending != quit::Ending::window_destroyed) return;
    if (const auto services = weak.lock()) {
      services->logs().close_all();
      services->recordings().stop_all();
    }
  });
  return *made;
}

void CaptureServices::timeout_loop() {
  std::unique_lock lock(timeout_mutex_);
  while (!timeout_wake_.wait_for(lock, kTimeoutPeriod, [this] { return stopping_; })) {
    lock.unlock();
    for (const auto& hit : expect_.collect_timeouts()) {
      log::info(kTarget, "[expect] timeout tab=" + hit.tab + " rule=" + hit.rule_id + " pattern=" + hit.pattern);
      app_.emit_text(events::kExpectTimeout, payload(hit.tab, {{"ruleId", hit.rule_id}, {"pattern", hit.pattern}}));
    }
    lock.lock();
  }
}

void CaptureServices::watch_prompts(const std::string& id, const std::string& text) { prompts_.on_output(id, text); }

void CaptureServices::on_output(const std::string& id, const std::string& text) {
  logs_.append_output(id, text);
  recordings_.on_output(id, text);
  for (const auto& hit : expect_.scan(id, text)) {
    log::info(kTarget, "[expect] matched tab=" + hit.tab + " rule=" + hit.rule_id + " pattern=" + hit.pattern);
    app_.emit_text(events::kExpectMatch,
                   payload(hit.tab, {{"ruleId", hit.rule_id}, {"pattern", hit.pattern}, {"text", hit.text}}));
  }
}

void CaptureServices::on_session_open(const std::string& id, const TabConfig& config, std::uint16_t cols,
                                      std::uint16_t rows) {
  const SessionMeta meta = session_meta_for_tab(id, config);
  logs_.open_tab(meta, config.sessionLogMode);
  recordings_.on_open(meta, cols, rows, logs_.settings().dir);
}

void CaptureServices::on_input(const std::string& id, const std::string& text, bool hidden) {
  const bool auto_response = expect_.take_auto_response(id, text);
  if (auto_response || hidden || prompts_.prompt_shown(id)) return;
  logs_.record_input(id, text);
  recordings_.on_input(id, text);
}

void CaptureServices::on_resize(const std::string& id, std::uint16_t cols, std::uint16_t rows) {
  recordings_.on_resize(id, cols, rows);
}

void CaptureServices::on_session_close(const std::string& id) {
  logs_.close_tab(id);
  recordings_.on_close(id);
  expect_.clear(id);
  prompts_.forget(id);
}

std::filesystem::path CaptureServices::recordings_dir() const {
  return resolve_rec_dir(recordings_.settings(), logs_.settings().dir);
}

std::vector<std::filesystem::path> CaptureServices::allowed_roots() const {
  return {recordings_dir(), session_log_root(logs_.settings())};
}

}  // namespace corvix
