#include "desk/viewer_registry.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "base/unicode_text.h"
#include "desk/log_target.h"
#include "desk/session_end.h"
#include "desk/viewer_launch.h"
#include "platform/library.h"
#include "platform/unique_fd.h"
#include "rdp/overlay_holes.h"

namespace corvix::desk {

namespace {

// A ticket is a short text; more than this is refused rather than written.
constexpr std::size_t kTicketLimit = 4096;
// How long a launch waits for the viewer that end_viewer killed under its key.
constexpr std::chrono::seconds kEndedViewerLimit{3};
// How long, and how often, a launch looks for its viewer's window being mapped.
constexpr std::chrono::seconds kFirstMappingLimit{30};
constexpr std::chrono::milliseconds kFirstMappingPoll{50};

// A character named by its code point, as the pane shows it; empty for a
// control character or a value that names none.
std::string character_text(std::uint32_t code_point) {
  if (code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0) || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF))
    return {};
  std::string text;
  zembrik::append_utf8(text, code_point);
  return text;
}

std::string hex(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The read end of a pipe that holds the whole ticket, its write end closed.
Result<platform::UniqueFd> ticket_pipe(const std::string& ticket) {
  if (ticket.size() > kTicketLimit) return Error{"ticket too long"};
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) < 0) return Error{std::strerror(errno)};
  platform::UniqueFd read_end(ends[0]);
  platform::UniqueFd write_end(ends[1]);
  std::size_t done = 0;
  while (done < ticket.size()) {
    const ssize_t n = ::write(write_end.get(), ticket.data() + done, ticket.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error{std::strerror(errno)};
    done += static_cast<std::size_t>(n);
  }
  return read_end;
}

}  // namespace

ViewerRegistry::ViewerRegistry(std::string program) : program_(std::move(program)) {}

ViewerRegistry& ViewerRegistry::of(App& app) {
  static std::mutex creating;
  std::lock_guard lock(creating);
  if (auto existing = app.state<ViewerRegistry>()) return *existing;
  auto made = std::make_shared<ViewerRegistry>();
  app.manage(made);
  return *made;
}

std::shared_ptr<std::mutex> ViewerRegistry::launch_lock(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto& slot = launch_locks_[key];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

Result<platform::DesktopWindows*> ViewerRegistry::windows() {
  std::lock_guard lock(windows_mutex_);
  if (!windows_) {
    auto opened = platform::DesktopWindows::open();
    if (!opened) return opened.failure();
    windows_ = std::move(opened).value();
  }
  return windows_.get();
}

std::optional<platform::WindowId> ViewerRegistry::find_viewer_window(platform::DesktopWindows& x, int pid) {
  const platform::WindowId main = main_window_;
  const auto found = x.find_client_window(pid, "", kViewerWindowClass, main);
  if (found && main != 0 && x.parent_of(*found) == main && last_found_pid_.exchange(pid) != pid)
    log::info(kLog, "[desk] 观看器窗口在子窗口树里找到：hwnd=" + hex(*found) +
                        "（嵌入模式是子窗口，顶层枚举看不见它）pid=" + std::to_string(pid));
  return found;
}

Status ViewerRegistry::display_available() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display || !windows()) return Error{"needs an X11 session"};
  return {};
}

Status ViewerRegistry::open_control(const OpenControl& request) {
  if (request.relay.empty()) return Error{"缺少中继地址（relay）"};
  const std::string key = viewer_key(request.deviceId, request.room);
  const auto serial = launch_lock(key);
  std::lock_guard launching(*serial);

  std::optional<Entry> existing;
  {
    std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(key); found != entries_.end()) existing = found->second;
  }
  if (existing) {
    const int pid = existing->process->pid();
    if (existing->room == request.room && existing->process->running()) {
      const std::string id = std::to_string(pid);
      if (request.embed) {
        log::info(kLog, "[desk] " + key + " 已在看同一会话（嵌入中），跳过重复启动 (pid=" + id + ")");
      } else {
        bool fronted = false;
        if (const auto x = windows())
          if (const auto window = find_viewer_window(*x.value(), pid); window && x.value()->viewable(*window))
            fronted = static_cast<bool>(x.value()->focus(*window));
        log::info(kLog, "[desk] " + key +
                            (fronted ? " 已在看同一会话，拉回前台 (pid=" : " 已在看同一会话（窗口尚未创建），跳过重复启动 (pid=") +
                            id + ")");
      }
      return {};
    }
    log::info(kLog, "[desk] " + key + " 账上那条看的是旧房间 " + existing->room + "（本次 " + request.room +
                        "），先收掉再重开 (pid=" + std::to_string(pid) + ")");
    end_viewer_locked_key(key);
  }
  await_ended_viewer(key);

  std::optional<std::string> embed;
  const platform::WindowId main = main_window_;
  if (request.embed) {
    if (main == 0)
      log::error(kLog, "[desk] 找不到主窗口 → 退回独立窗口（画面不会出现在标签页里）");
    else
      embed = embed_value(main, request.embed->x, request.embed->y, request.embed->w, request.embed->h);
  }

  std::string program = program_;
  if (const char* named = std::getenv(kViewerPathVariable); program.empty() && named && *named) program = named;
  if (program.empty()) {
    const auto own = platform::executable_path();
    if (!own) return Error{"找不到自己的 exe 路径：" + own.error()};
    program = own.value().string();
  }

  ViewerLaunch launch;
  launch.relay_url = viewer_relay_url(request.relay, request.relayWss);
  launch.room = request.room;
  launch.has_ticket = !request.token.empty();
  launch.direct_relay = trim(request.relay);
  launch.title = request.title;
  launch.quality = effective_quality(request.quality, request.qcap);
  launch.qcap = request.qcap;
  launch.embed = embed;
  const auto arguments = build_viewer_command_line(launch);
  if (request.embed && !embed)
    log::error(kLog, "[desk] 要了嵌入但拼不出 --embed（父窗口句柄=" + hex(main) + "）→ 退回独立窗口");

  platform::UniqueFd ticket;
  if (launch.has_ticket) {
    auto made = ticket_pipe(request.token);
    if (!made) return Error{"启动控制端进程失败：" + made.error()};
    ticket = std::move(made).value();
  }
  auto started = platform::OwnedProcess::start({program, arguments, ticket ? ticket.get() : -1, {}});
  ticket.reset();
  if (!started) return Error{"启动控制端进程失败：" + started.error()};
  std::shared_ptr<platform::OwnedProcess> process = std::move(started).value();
  {
    std::lock_guard lock(mutex_);
    std::optional<platform::Rect> pane;
    if (embed) pane = platform::Rect{request.embed->x, request.embed->y, request.embed->w, request.embed->h};
    entries_[key] = Entry{request.room, process, embed.has_value(), true, pane};
  }
  start_waiter(key, process);
  log::info(kLog, "[desk] 控制端 " + key + " 已启动：" + launch.relay_url + " 画质档位=" +
                      (launch.quality ? std::to_string(*launch.quality) : std::string("默认(均衡)")) +
                      " 模式=" + (embed ? "嵌入标签页" : "独立窗口"));
  return {};
}

void ViewerRegistry::start_waiter(const std::string& key, std::shared_ptr<platform::OwnedProcess> process) {
  const std::weak_ptr<ViewerRegistry> weak = weak_from_this();
  try {
    std::thread([weak, key, process] {
      if (const auto self = weak.lock()) self->await_first_mapping(key, *process);
      process->wait(std::chrono::milliseconds(-1));
      const auto self = weak.lock();
      if (!self) return;
      std::lock_guard lock(self->mutex_);
      if (const auto found = self->entries_.find(key); found != self->entries_.end() && found->second.process == process)
        self->entries_.erase(found);
    }).detach();
  } catch (const std::system_error& error) {
    log::warn(kLog, std::string("[desk] 观看器等待线程起不来（") + error.what() + "）→ 进程结束后要等 desk_close 才收账");
  }
}

// The viewer maps its own window when it has made it, over whatever tab is
// shown by then.
void ViewerRegistry::await_first_mapping(const std::string& key, platform::OwnedProcess& process) {
  const auto x = windows();
  if (!x) return;
  const auto deadline = std::chrono::steady_clock::now() + kFirstMappingLimit;
  while (std::chrono::steady_clock::now() < deadline && !process.wait(kFirstMappingPoll)) {
    std::lock_guard placing(placing_);
    const auto entry = entry_of(key);
    if (!entry || entry->process.get() != &process) return;
    const auto window = find_viewer_window(*x.value(), process.pid());
    if (!window || !x.value()->viewable(*window)) continue;
    if (!entry->shown)
      x.value()->hide(*window);
    else if (entry->pane)
      x.value()->place(*window, *entry->pane);
    return;
  }
}

bool ViewerRegistry::end_viewer(const std::string& key) {
  const auto serial = launch_lock(key);
  std::lock_guard launching(*serial);
  return end_viewer_locked_key(key);
}

bool ViewerRegistry::end_viewer_locked_key(const std::string& key) {
  Entry entry;
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) return false;
    entry = std::move(found->second);
    entries_.erase(found);
  }
  // The descriptor names this very process: one that ended is never confused
  // with a later process that took over its pid.
  const bool ended = entry.process->signal(SIGKILL);
  {
    std::lock_guard lock(mutex_);
    ending_[key] = entry.process;
  }
  log::info(kLog, "[desk] 观看器进程 " + std::to_string(entry.process->pid()) + "（" + key + "）已收掉：" +
                      (ended ? "true" : "false"));
  return ended;
}

// A killed viewer holds the room's places at the relay until it has ended: a
// new viewer of the room is started only after that, or after a bounded wait.
void ViewerRegistry::await_ended_viewer(const std::string& key) {
  std::shared_ptr<platform::OwnedProcess> process;
  {
    std::lock_guard lock(mutex_);
    const auto found = ending_.find(key);
    if (found == ending_.end()) return;
    process = std::move(found->second);
    ending_.erase(found);
  }
  if (!process->wait(kEndedViewerLimit))
    log::warn(kLog, "[desk] 上一个观看器进程 " + std::to_string(process->pid()) + "（" + key + "）" +
                        std::to_string(kEndedViewerLimit.count()) + " 秒内没有结束 → 照样启动新的");
}

Result<std::vector<ViewerListEntry>> ViewerRegistry::list() {
  auto x = windows();
  std::vector<ViewerListEntry> out;
  std::lock_guard lock(mutex_);
  for (const auto& [key, entry] : entries_) {
    ViewerListEntry item;
    item.key = key;
    item.pid = static_cast<std::uint32_t>(entry.process->pid());
    item.room = entry.room;
    item.alive = entry.process->running();
    if (x && item.alive) {
      item.hwnd = find_viewer_window(*x.value(), entry.process->pid());
      if (item.hwnd) {
        const auto mark = x.value()->cardinal(*item.hwnd, kFirstPresentProperty);
        item.firstPresent = mark && *mark != 0 && *mark != 0xFFFFFFFFu;
        if (const auto end = x.value()->cardinal(*item.hwnd, kSessionEndProperty)) item.ended = session_end_key(*end);
        item.unencrypted = x.value()->cardinal(*item.hwnd, kPlainPictureProperty).value_or(0) == 1;
        if (!item.firstPresent)
          item.pictureData = x.value()->cardinal(*item.hwnd, kPictureDataProperty).value_or(0) == 1;
        if (const auto typed = x.value()->cardinal(*item.hwnd, kUnsendableKeyProperty))
          item.unsendableKey = character_text(*typed);
        item.interrupted = x.value()->cardinal(*item.hwnd, kPictureInterruptedProperty).value_or(0) == 1;
      }
    }
    out.push_back(std::move(item));
  }
  return out;
}

Result<platform::WindowId> ViewerRegistry::lookup_window(const std::string& key) {
  std::shared_ptr<platform::OwnedProcess> process;
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) return Error{"没有这台设备的观看器在跑（键 " + key + "）"};
    process = found->second.process;
  }
  const std::string pid = std::to_string(process->pid());
  if (!process->running()) return Error{"观看器进程 " + pid + " 已经退出了"};
  const auto x = windows();
  if (!x) return x.failure();
  const auto window = find_viewer_window(*x.value(), process->pid());
  if (!window) return Error{"观看器进程 " + pid + " 还在，但窗口尚未创建（刚启动的那几十毫秒）"};
  return *window;
}

std::optional<ViewerRegistry::Entry> ViewerRegistry::entry_of(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

Status ViewerRegistry::set_bounds(const std::string& key, DeskRect r) {
  const platform::Rect pane{r.x, r.y, std::max(r.w, 1), std::max(r.h, 1)};
  std::lock_guard placing(placing_);
  {
    std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(key); found != entries_.end()) found->second.pane = pane;
  }
  const auto window = lookup_window(key);
  if (!window) return window.failure();
  const auto entry = entry_of(key);
  if (!entry) return Error{"没有这台设备的观看器在跑（键 " + key + "）"};
  auto* x = windows().value();
  // An embedded viewer whose window ended up elsewhere goes back into the main window.
  const platform::WindowId main = main_window_;
  if (entry->embedded && main != 0 && x->parent_of(window.value()) != main)
    x->embed(window.value(), main, pane, !entry->shown);
  else if (entry->shown)
    x->place(window.value(), pane);
  else
    x->move(window.value(), pane);
  if (!x->exists(window.value())) return Error{"移动观看器窗口失败：窗口已不存在"};
  return {};
}

Status ViewerRegistry::set_visible(const std::string& key, bool visible) {
  std::lock_guard placing(placing_);
  {
    std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(key); found != entries_.end()) found->second.shown = visible;
  }
  const auto window = lookup_window(key);
  if (!window) return window.failure();
  auto* x = windows().value();
  if (!visible) {
    x->hide(window.value());
    return {};
  }
  // Shown over its pane and above the other tabs' viewers.
  const auto entry = entry_of(key);
  if (entry && entry->pane)
    x->place(window.value(), *entry->pane);
  else
    x->show(window.value());
  return {};
}

Status ViewerRegistry::set_holes(const std::string& key, DeskRect bounds, const std::vector<DeskRect>& holes) {
  const auto window = lookup_window(key);
  if (!window) return window.failure();
  std::vector<rdp::Hole> cut;
  cut.reserve(holes.size());
  for (const DeskRect& h : holes) cut.push_back({h.x, h.y, h.w, h.h});
  return rdp::apply_overlay_holes(*windows().value(), window.value(), {bounds.x, bounds.y, bounds.w, bounds.h}, cut);
}

Result<bool> ViewerRegistry::set_fullscreen(const std::string& key, bool on) {
  const auto window = lookup_window(key);
  if (!window) return window.failure();
  return windows().value()->send_message(window.value(), kViewerMessageType, kMessageFullscreen, on ? 1 : 0);
}

Result<bool> ViewerRegistry::focus(const std::string& key) {
  const auto window = lookup_window(key);
  if (!window) return window.failure();
  return static_cast<bool>(windows().value()->focus(window.value()));
}

Result<bool> ViewerRegistry::system_action(const std::string& key, std::uint8_t action) {
  if (action < 1 || action > 6) return Error{"未知的安卓动作号：" + std::to_string(action) + "（只认 1..6）"};
  const auto window = lookup_window(key);
  if (!window) return window.failure();
  return windows().value()->send_message(window.value(), kViewerMessageType, kMessagePhoneAction, action);
}

}  // namespace corvix::desk
