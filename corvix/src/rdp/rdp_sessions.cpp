#include "rdp/rdp_sessions.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include "base/log.h"
#include "core/event_names.h"
#include "core/quit.h"
#include "platform/piped_child.h"
#include "rdp/heal_keys.h"
#include "rdp/launch/client_error.h"
#include "rdp/launch/client_switches.h"
#include "rdp/log_target.h"

namespace corvix::rdp {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kFocusLog = "corvix_lib::rdp::host_focus";
constexpr std::size_t kErrorTail = 8192;
constexpr auto kWatchPeriod = 2s;
constexpr auto kWindowDeadline = 20s;
constexpr auto kFastPolling = 5s;
constexpr auto kStableFor = 3s;
constexpr auto kReapLimit = 5000ms;
constexpr auto kLastOutputLimit = 3000ms;

std::string window_class(ClientFlavour flavour) { return flavour == ClientFlavour::freerdp2 ? "xfreerdp" : "SDL_app"; }

std::string hex(platform::WindowId value) {
  char text[24];
  std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(value));
  return text;
}

std::string window_or_none(const std::optional<platform::WindowId>& window) { return window ? hex(*window) : "none"; }

// Reads a client pipe to its end: into the debug log and, for the error
// output, into the shared tail.
void read_client_output(platform::UniqueFd fd, std::optional<std::filesystem::path> log_path,
                        std::shared_ptr<ErrorTail> tail, std::size_t chunk) {
  std::string buffer(chunk, '\0');
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
    if (log_path) debug_log_append(*log_path, bytes);
    if (tail) {
      std::lock_guard lock(tail->mutex);
      tail->bytes.append(bytes);
      if (tail->bytes.size() > kErrorTail) tail->bytes.erase(0, tail->bytes.size() - kErrorTail);
    }
  }
  if (tail) {
    std::lock_guard lock(tail->mutex);
    tail->complete = true;
    tail->completed.notify_all();
  }
}

// The error output of an ended client once its reader has taken in the last
// of it (a loaded machine may take longer than a moment), within a bound.
std::string last_output(const std::shared_ptr<ErrorTail>& tail) {
  std::unique_lock lock(tail->mutex);
  tail->completed.wait_for(lock, kLastOutputLimit, [&] { return tail->complete; });
  return tail->bytes;
}

void write_input(const platform::UniqueFd& fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd.get(), text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

LaunchSettings settings_of(const std::string& tab_id, const TabConfig& config, Rect pane, std::uint32_t host) {
  LaunchSettings s;
  s.tabId = tab_id;
  s.host = config.rdpHost.value_or("");
  s.port = config.rdpPort.value_or(0);
  s.user = config.rdpUser.value_or("");
  s.password = config.rdpPassword.value_or("");
  s.domain = config.rdpDomain.value_or("");
  s.resolution = config.rdpResolution.value_or("");
  s.driveRedirect = config.rdpDriveRedirect.value_or("");
  s.w = pane.w;
  s.h = pane.h;
  s.dynamicResolution = dynres_enabled();
  s.trace = client_trace_enabled();
  s.clipDirection = clipboard_word(std::getenv("ZEMBRIK_RDP_CLIP_DIRECTION"));
  s.clipFiles = clipboard_word(std::getenv("ZEMBRIK_RDP_CLIP_FILES"));
  s.downloadsFolder = downloads_folder();
  s.parentWindow = host;
  return s;
}

}  // namespace

RdpSessions::RdpSessions(App& app) : app_(app) {}

RdpSessions::~RdpSessions() {
  {
    std::lock_guard lock(watcher_mutex_);
    watcher_stop_ = true;
  }
  watcher_wake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  stop_all();
}

RdpSessions& RdpSessions::of(App& app) {
  static std::mutex creating;
  std::lock_guard lock(creating);
  if (auto existing = app.state<RdpSessions>()) return *existing;
  auto made = std::make_shared<RdpSessions>(app);
  app.manage(made);
  quit::add_end_step(app, [weak = std::weak_ptr(made)](quit::Ending) {
    if (const auto sessions = weak.lock()) sessions->stop_all();
  });
  return *made;
}

// Table lock held.
Result<platform::DesktopWindows*> RdpSessions::windows_locked() {
  if (!windows_) {
    auto opened = platform::DesktopWindows::open();
    if (!opened) return opened.failure();
    windows_ = std::move(opened).value();
  }
  return windows_.get();
}

Result<platform::DesktopWindows*> RdpSessions::windows() {
  std::lock_guard lock(table_mutex_);
  return windows_locked();
}

bool RdpSessions::has_session(const std::string& tab_id) {
  std::lock_guard lock(table_mutex_);
  return table_.contains(tab_id);
}

Status RdpSessions::launch(const std::string& tab_id, const TabConfig& config, Rect pane) {
  const auto client = locate_rdp_client();
  if (!client) return client.failure();
  const platform::WindowId host = host_window_;
  if (host == 0) return Error{"main window not found"};
  if (!std::in_range<std::uint32_t>(host)) return Error{"the main window's id does not fit an X window id"};
  if (const auto x = windows(); !x) return x.failure().with_context("failed to get window handle");

  const ClientFlavour flavour = client_flavour();
  const auto invocation =
      client_invocation(settings_of(tab_id, config, pane, static_cast<std::uint32_t>(host)), flavour);
  if (!invocation) return invocation.failure();
  const auto log_path = debug_log_path(tab_id);
  if (log_path) debug_log_reset(*log_path);
  if (dynres_enabled()) debug_log_line(tab_id, "dynres mode ON: /dynamic-resolution + trace log");

  std::shared_ptr<platform::PtyChild> child;
  std::shared_ptr<ErrorTail> tail;
  int pid = 0;
  {
    std::lock_guard lock(table_mutex_);
    const auto old = table_.find(tab_id);
    const bool visible = old == table_.end() || old->second.visible;
    stop_locked(tab_id);

    platform::PipedCommand command{client.value(), invocation.value().argv, {}, log_path.has_value()};
    if (!keep_proxy())
      command.removed_variables = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
    auto started = platform::start_piped(command);
    if (!started) return started.failure().with_context("failed to start FreeRDP client (" + client.value() + ")");
    auto process = std::move(started).value();
    write_input(process.input, invocation.value().input);
    process.input.reset();

    tail = std::make_shared<ErrorTail>();
    std::thread(read_client_output, std::move(process.errors), log_path, tail, 1024).detach();
    if (process.output) std::thread(read_client_output, std::move(process.output), log_path, nullptr, 4096).detach();

    child = process.child;
    pid = process.pid;
    table_[tab_id] = RdpSession{{}, child, pid, tail, std::nullopt, pane, host, visible};
    clip_relay_.start();
  }
  start_watcher();

  const Wait outcome = await_client_window(tab_id, child);
  const auto ended_text = [&](bool stopped) {
    const std::string bytes = last_output(tail);
    {
      std::lock_guard lock(table_mutex_);
      const auto found = table_.find(tab_id);
      if (found != table_.end() && found->second.child == child) {
        table_.erase(found);
        after_removal_locked();
      }
    }
    const auto code = child->wait(0ms);
    return stopped ? stopped_client_text(bytes) : ended_client_text(bytes, code.value_or(-1));
  };
  switch (outcome) {
    case Wait::ended:
      return Error{ended_text(false)};
    case Wait::replaced:
      if (child->wait(0ms)) return Error{ended_text(true)};
      return {};
    case Wait::unreadable:
      child->kill();
      child->wait(kReapLimit);
      return Error{"failed to check FreeRDP process"};
    case Wait::stable:
    case Wait::timed_out:
      log::info(kLog, "[rdp] session started for tab " + tab_id + " -> " + config.rdpHost.value_or("") + ":" +
                          std::to_string(config.rdpPort.value_or(0) == 0 ? 3389 : *config.rdpPort));
      return {};
  }
  return {};
}

RdpSessions::Wait RdpSessions::await_client_window(const std::string& tab_id,
                                                   const std::shared_ptr<platform::PtyChild>& child) {
  const auto start = Clock::now();
  Clock::time_point first_seen{};
  bool seen = false;
  int pid = 0;
  const auto x = windows();
  if (!x) return Wait::unreadable;
  const std::string prefix = window_title(tab_id);
  const std::string wanted_class = window_class(client_flavour());
  for (;;) {
    if (child->wait(0ms)) return Wait::ended;
    bool embedded = false;
    {
      std::lock_guard lock(table_mutex_);
      const auto found = table_.find(tab_id);
      if (found == table_.end() || found->second.child != child) return Wait::replaced;
      RdpSession& s = found->second;
      pid = s.pid;
      if (s.window && x.value()->exists(*s.window)) {
        if (x.value()->parent_of(*s.window) == s.host_window) {
          embedded = keep_placed(s);
        } else {
          embed(tab_id, s, *s.window);
          log::info(kLog, "[rdp] re-embedded reverted window for tab " + tab_id + " (hwnd=" + hex(*s.window) + ")");
        }
      } else {
        s.window.reset();
        if (const auto window = x.value()->find_client_window(s.pid, prefix, wanted_class, s.host_window)) {
          embed(tab_id, s, *window);
          log::info(kLog, "[rdp] embedded window for tab " + tab_id + " (pid=" + std::to_string(s.pid) +
                              ", hwnd=" + hex(*window) + ")");
        }
      }
    }
    const auto now = Clock::now();
    if (embedded) {
      if (!seen) first_seen = now;
      else if (now - first_seen > kStableFor) return Wait::stable;
      seen = true;
    } else {
      seen = false;
    }
    if (now - start > kWindowDeadline) {
      log::warn(kLog, "[rdp] window for tab " + tab_id + " not stable within 20s (pid=" + std::to_string(pid) + ")");
      return Wait::timed_out;
    }
    std::this_thread::sleep_for(now - start < kFastPolling ? 50ms : 300ms);
  }
}

// Table lock held.
void RdpSessions::embed(const std::string& tab_id, RdpSession& s, platform::WindowId window) {
  auto* x = windows_.get();
  s.window = window;
  x->embed(window, s.host_window, s.pane);
  if (!s.visible) x->hide(window);
  if (s.visible) focus_tab_ = tab_id;
  reapply_holes(s);
}

// Table lock held. The client sizes its own window when the remote desktop
// changes size; a shown window goes back over the pane. False when it had to.
bool RdpSessions::keep_placed(RdpSession& s) {
  if (!s.visible || !s.window) return true;
  const Rect wanted{s.pane.x, s.pane.y, std::max(s.pane.w, 1), std::max(s.pane.h, 1)};
  if (windows_->geometry(*s.window) == wanted) return true;
  windows_->place(*s.window, s.pane);
  reapply_holes(s);
  return false;
}

// Table lock held.
void RdpSessions::stop_locked(const std::string& tab_id) {
  const auto found = table_.find(tab_id);
  if (found != table_.end()) {
    RdpSession session = std::move(found->second);
    table_.erase(found);
    debug_log_line(tab_id, "stop: killing child");
    if (session.window && windows_) windows_->hide(*session.window);
    if (focus_tab_ == tab_id) focus_tab_.reset();
    session.child->kill();
    session.child->wait(kReapLimit);
  }
  after_removal_locked();
}

void RdpSessions::after_removal_locked() {
  if (table_.empty()) clip_relay_.stop();
}

void RdpSessions::stop(const std::string& tab_id) {
  std::lock_guard lock(table_mutex_);
  stop_locked(tab_id);
}

void RdpSessions::stop_all() {
  std::lock_guard lock(table_mutex_);
  std::vector<std::string> ids;
  for (const auto& [id, session] : table_) ids.push_back(id);
  for (const auto& id : ids) stop_locked(id);
}

Status RdpSessions::apply_holes(platform::WindowId window, Rect pane, const std::vector<Hole>& holes) {
  return apply_overlay_holes(*windows_, window, pane, holes);
}

void RdpSessions::reapply_holes(const RdpSession& s) {
  if (!s.window) return;
  if (const Status applied = apply_holes(*s.window, s.pane, s.holes); !applied)
    log::warn(kLog, "[rdp] re-apply overlay holes failed: " + applied.error());
}

void RdpSessions::set_bounds(const std::string& tab_id, Rect pane) {
  std::lock_guard lock(table_mutex_);
  const auto found = table_.find(tab_id);
  if (found == table_.end()) return;
  RdpSession& s = found->second;
  s.pane = pane;
  debug_log_line(tab_id, "set_bounds req x=" + std::to_string(pane.x) + " y=" + std::to_string(pane.y) +
                             " w=" + std::to_string(pane.w) + " h=" + std::to_string(pane.h) +
                             " hwnd=" + window_or_none(s.window) + " visible=" + (s.visible ? "true" : "false"));
  if (s.window && s.visible && windows_) {
    windows_->place(*s.window, pane);
    reapply_holes(s);
    debug_log_line(tab_id, "set_bounds done (SetWindowPos returned) w=" + std::to_string(pane.w) +
                               " h=" + std::to_string(pane.h));
  }
}

void RdpSessions::set_visible(const std::string& tab_id, bool visible) {
  {
    std::lock_guard lock(table_mutex_);
    const auto found = table_.find(tab_id);
    if (found == table_.end()) return;
    RdpSession& s = found->second;
    s.visible = visible;
    debug_log_line(tab_id, std::string("set_visible ") + (visible ? "true" : "false") + " hwnd=" + window_or_none(s.window));
    if (!s.window || !windows_) return;
    if (!visible) {
      windows_->hide(*s.window);
      if (focus_tab_ == tab_id) focus_tab_.reset();
      return;
    }
    windows_->place(*s.window, s.pane);
    reapply_holes(s);
    focus_tab_ = tab_id;
  }
  refocus_later(tab_id);
}

void RdpSessions::set_holes(const std::string& tab_id, std::vector<Hole> holes) {
  std::lock_guard lock(table_mutex_);
  const auto found = table_.find(tab_id);
  if (found == table_.end()) return;
  RdpSession& s = found->second;
  s.holes = std::move(holes);
  if (!windows_ || !s.window) return;
  if (const Status applied = apply_holes(*s.window, s.pane, s.holes); !applied)
    log::warn(kLog, "[rdp] set_overlay_holes failed for tab " + tab_id + ": " + applied.error());
}

// Table lock held. True when the window took the keyboard.
bool RdpSessions::try_focus_locked(const RdpSession& s) {
  if (!s.window) return false;
  const platform::WindowId window = *s.window;
  if (!windows_->exists(window)) {
    log::debug(kFocusLog, "[rdp-focus] skip focus: hwnd=" + hex(window) + " destroyed");
    return false;
  }
  if (!windows_->viewable(window)) {
    log::debug(kFocusLog, "[rdp-focus] skip focus: hwnd=" + hex(window) + " invisible (would black-hole)");
    return false;
  }
  if (windows_->parent_of(window) != s.host_window) {
    log::debug(kFocusLog, "[rdp-focus] skip focus: hwnd=" + hex(window) + " no longer a child of main");
    return false;
  }
  return static_cast<bool>(windows_->focus(window));
}

// The tab's window takes the keyboard when it is shown and still ours.
void RdpSessions::focus(const std::string& tab_id) {
  std::lock_guard lock(table_mutex_);
  const auto found = table_.find(tab_id);
  if (found == table_.end() || !found->second.window || !found->second.visible || !windows_) return;
  focus_tab_ = tab_id;
  try_focus_locked(found->second);
}

// Keys typed into the page while the remote desktop should have had them: the
// focus goes back to the client window, which then gets them.
void RdpSessions::heal_typing(const std::string& tab_id, const std::vector<std::string>& codes) {
  if (!has_session(tab_id)) {
    log::debug(kLog, "[rdp] heal_typing: unknown tab " + tab_id + ", ignored");
    return;
  }
  std::vector<platform::ScanKey> keys;
  for (const std::string& code : codes) {
    if (const auto key = heal_key(code))
      keys.push_back(*key);
    else
      log::debug(kFocusLog, "[rdp-focus] heal: unmapped code \"" + code + "\" (skipped)");
  }
  std::lock_guard lock(table_mutex_);
  const auto found = focus_tab_ ? table_.find(*focus_tab_) : table_.end();
  if (found == table_.end() || !found->second.window || !found->second.visible || !windows_) {
    log::debug(kFocusLog, "[rdp-focus] heal: no visible session, dropped keys");
    return;
  }
  const RdpSession& s = found->second;
  const auto focused = windows_->focused();
  if (focused == s.window) return;
  log::warn(kFocusLog, "[rdp-focus] keyboard focus lost (focus=" + hex(focused.value_or(0)) +
                           ", expected=" + hex(*s.window) + ") — healing");
  if (!try_focus_locked(s)) {
    log::warn(kFocusLog, "[rdp-focus] heal: SetFocus failed, keys dropped");
    return;
  }
  // The focus request has been handled once the display answers this query,
  // so the keys below reach the client window.
  windows_->focused();
  if (!keys_ && !keys.empty()) {
    auto opened = platform::KeyInjection::open();
    if (opened)
      keys_ = std::move(opened).value();
    else
      log::warn(kFocusLog, "[rdp-focus] heal: " + opened.error());
  }
  std::size_t sent = 0;
  for (const platform::ScanKey key : keys)
    if (keys_ && keys_->press_and_release(key)) ++sent;
  log::debug(kFocusLog, "[rdp-focus] replayed " + std::to_string(sent) + "/" + std::to_string(keys.size()) + " keystrokes");
}

void RdpSessions::refocus_later(const std::string& tab_id) {
  std::thread([weak = std::weak_ptr(app_.state<RdpSessions>()), tab_id] {
    for (const auto delay : {150ms, 350ms}) {
      std::this_thread::sleep_for(delay);
      const auto sessions = weak.lock();
      if (!sessions) return;
      sessions->focus(tab_id);
    }
  }).detach();
}

void RdpSessions::start_watcher() {
  std::lock_guard lock(watcher_mutex_);
  if (!watcher_.joinable() && !watcher_stop_) watcher_ = std::thread([this] { watch(); });
}

void RdpSessions::watch() {
  std::unique_lock lock(watcher_mutex_);
  while (!watcher_wake_.wait_for(lock, kWatchPeriod, [this] { return watcher_stop_; })) {
    lock.unlock();
    watch_cycle();
    lock.lock();
  }
}

void RdpSessions::watch_cycle() {
  std::vector<std::string> ended;
  {
    std::lock_guard lock(table_mutex_);
    auto* x = windows_.get();
    const std::string wanted_class = window_class(client_flavour());
    for (auto& [tab_id, s] : table_) {
      if (!x) break;
      if (s.window && !x->exists(*s.window)) {
        log::info(kLog, "[rdp] window for tab " + tab_id + " destroyed, will re-locate");
        s.window.reset();
        if (focus_tab_ == tab_id) focus_tab_.reset();
      }
      if (s.window) {
        if (x->parent_of(*s.window) == s.host_window) {
          keep_placed(s);
          continue;
        }
        embed(tab_id, s, *s.window);
        log::info(kLog, "[rdp] re-embedded reverted window for tab " + tab_id + " (hwnd=" + hex(*s.window) + ")");
        continue;
      }
      if (const auto window = x->find_client_window(s.pid, window_title(tab_id), wanted_class, s.host_window)) {
        embed(tab_id, s, *window);
        log::info(kLog, "[rdp] late-embedded window for tab " + tab_id + " (pid=" + std::to_string(s.pid) +
                            ", hwnd=" + hex(*window) + ")");
      }
    }
    for (auto it = table_.begin(); it != table_.end();) {
      if (it->second.child->wait(0ms)) {
        ended.push_back(it->first);
        if (focus_tab_ == it->first) focus_tab_.reset();
        it = table_.erase(it);
      } else {
        ++it;
      }
    }
    if (!ended.empty()) after_removal_locked();
  }
  for (const auto& tab_id : ended) app_.emit(events::kRdpExit, record::Json{{"tabId", tab_id}});
}

Result<std::string> RdpSessions::fullscreen_cover(bool enable) {
  const platform::WindowId host = host_window_;
  if (host == 0) return Error{"main window not found"};
  const auto opened = windows();
  if (!opened) return opened.failure().with_context("hwnd");
  return cover_.apply(*opened.value(), host, enable);
}

}  // namespace corvix::rdp
