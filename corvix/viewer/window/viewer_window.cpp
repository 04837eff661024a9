#include "window/viewer_window.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "base/log.h"
#include "log_targets.h"
#include "platform/xlib_display.h"
#include "window/cursor_sync.h"
#include "window/host_marks.h"
#include "window/input_capture.h"
#include "window/key_codes.h"
#include "window/presentation.h"
#include "window/tick_wakes.h"
#include "window/waiting_screen.h"
#include "window/watchdog.h"
#include "window/withheld_view.h"
#include "window/window_facts.h"
#include "window/x11_events.h"
#include "window/x11_window.h"

// Xlib's headers last: they define macros (Status, CursorShape) that would
// rename our own names.
#include <X11/Xlib.h>
// X.h names an event mask CursorShape; the name is our event type here.
#undef CursorShape

namespace corvix::viewer {
namespace {

namespace log = zembrik::log;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kSlowTick{150};

// What the window's X server holds down now.
LocalHeld local_held(Display* display) {
  LocalHeld held;
  char keys[32] = {};
  XQueryKeymap(display, keys);
  for (std::size_t code = 0; code < held.keys.size(); ++code)
    if (static_cast<unsigned char>(keys[code / 8]) & (1u << (code % 8))) held.keys.set(code);
  Window root = 0;
  Window child = 0;
  int root_x = 0;
  int root_y = 0;
  int x = 0;
  int y = 0;
  unsigned mask = 0;
  if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &x, &y, &mask)) {
    held.left = (mask & Button1Mask) != 0;
    held.right = (mask & Button3Mask) != 0;
  }
  return held;
}

// What the viewer does with its window: input for the agent, the agent's
// pointer and pictures on it, its title, the waiting screen, and the tick that
// drives them.
class ViewerWindow final : public WindowEvents {
 public:
  ViewerWindow(Display* display, const ViewerWindowOptions& options, ViewerWindowLinks links)
      : options_(options),
        links_(std::move(links)),
        window_(display),
        events_(window_),
        marks_(window_),
        input_(links_.input, links_.stats, links_.preset, notices_),
        switches_(links_.switch_folder),
        presentation_(links_) {}

  zembrik::Result<void> create();
  zembrik::Result<void> run();

 private:
  void on_resized(std::uint32_t width, std::uint32_t height) override;
  void on_exposed(bool last) override;
  void on_key(const KeyEvent& key) override;
  void on_button(PointerButton button, bool down, std::int32_t x, std::int32_t y) override;
  void on_pointer_move(std::int32_t x, std::int32_t y) override;
  void on_focus_lost() override { input_.focus_lost(); }
  void on_message(std::uint32_t message, std::uint64_t value) override;
  void on_close_requested() override { window_.close(); }
  void on_destroyed() override { running_ = false; }

  WindowParts parts() const { return {links_, input_, cursor_, notices_, remote_size_}; }
  void refit();
  void run_tick(bool from_pump);
  void log_slow_tick(Clock::duration took, std::uint64_t drain_ms, std::uint64_t present_ms);
  void take_events(Clock::time_point now);
  void periodic_readings(Clock::time_point now);
  void paint();

  ViewerWindowOptions options_;
  ViewerWindowLinks links_;
  X11Window window_;
  X11EventSource events_;
  HostMarks marks_;
  Notices notices_;
  InputCapture input_;
  RenderSwitches switches_;
  Presentation presentation_;
  CursorSync cursor_;
  WaitingScreen waiting_;
  WithheldView withheld_;
  PeriodicReadings readings_;
  std::optional<TickWakes> wakes_;
  std::pair<std::uint32_t, std::uint32_t> remote_size_{0, 0};
  std::pair<std::uint32_t, std::uint32_t> client_size_{0, 0};
  double dpi_scale_ = 1.0;
  bool running_ = true;
  bool unsendable_key_told_ = false;
  bool main_fullscreen_ = false;
  bool paint_wanted_ = false;
  TickCounters ticks_;
  std::uint64_t slow_ticks_ = 0;
};

zembrik::Result<void> ViewerWindow::create() {
  const auto size = window_.create(options_);
  if (!size) return size.failure();
  on_resized(size.value().first, size.value().second);
  window_.set_title(compose_title(title_facts(parts(), presentation_, options_.title)));

  const double dpi = window_.dpi();
  if (dpi > 0) dpi_scale_ = dpi / 96.0;
  cursor_.cursor().set_dpi_scale(dpi_scale_);
  log::info(kCursorTarget, "[光标] 窗口 DPI " + std::to_string(static_cast<int>(std::lround(dpi))) +
                               (dpi > 0 ? "" : "（取不到，按 96 处理）") +
                               " ⇒ 覆盖层箭头按本机 DPI 尺寸画（约 " +
                               std::to_string(std::lround(dpi_scale_ * 32)) + "px，与系统箭头一致）");
  wakes_.emplace(links_.pump);

  StepMarker& marker = step_marker();
  marker.window_alive.store(true);
  marker.end_window_step();
  try {
    std::thread([&marker] { run_window_watchdog(marker); }).detach();
  } catch (const std::system_error&) {
    // The viewer runs without its watchdog.
  }
  // Embedded, the page under the window says what the wait is for.
  if (window_.parent() != 0) withheld_.withhold(window_.id(), client_size_.first, client_size_.second);
  window_.map();
  presentation_.set_up(window_.id(), client_size_, switches_, notices_);
  // Without a presenter no picture comes: the waiting screen says why.
  if (!presentation_.presenter()) withheld_.reveal();
  // Shown whole before the first picture is drawn, so it is drawn where it shows.
  presentation_.before_first_picture([this] { withheld_.reveal(); });
  return {};
}

// Until the session reports the remote size, the pictures' own size stands in for it.
void ViewerWindow::refit() {
  const auto size = presentation_.picture_size();
  if (size.first && size.second && size != remote_size_) {
    remote_size_ = size;
    cursor_.cursor().on_remote_size(size.first, size.second, Clock::now());
  }
  input_.set_picture_rect(cursor_.cursor().picture_rect());
}

void ViewerWindow::on_resized(std::uint32_t width, std::uint32_t height) {
  const bool resized = std::pair{width, height} != client_size_;
  if (resized && presentation_.showing_pictures()) presentation_.request_keyframe();
  client_size_ = {width, height};
  links_.size_cell->store((width & 0xFFFF) << 16 | (height & 0xFFFF));
  presentation_.resize(width, height);
  cursor_.cursor().on_client_size(width, height, Clock::now());
  refit();
  waiting_.mark_stale();
  if (!presentation_.showing_pictures()) paint_wanted_ = true;
}

void ViewerWindow::on_exposed(bool last) {
  waiting_.mark_stale();
  if (last) paint();
}

void ViewerWindow::on_message(std::uint32_t message, std::uint64_t value) {
  switch (message) {
    case kMessagePump:
      run_tick(true);
      break;
    case kMessageFullscreen:
      main_fullscreen_ = value != 0;
      log::info(kWinTarget, std::string("[desk] 主窗口全屏状态 → ") + (main_fullscreen_ ? "全屏" : "窗口化"));
      break;
    case kMessagePhoneAction:
      if (input_.phone_action(static_cast<std::uint32_t>(value & 0xFF)))
        presentation_.log_action_marker("安卓全局动作");
      break;
    default:
      break;
  }
}

void ViewerWindow::on_key(const KeyEvent& key) {
  const auto vk = virtual_key_of_key(key.keysym, key.keycode);
  if (!vk) {
    // The input channel carries key codes only; say once that this one stays here.
    if (key.down && !unsendable_key_told_ && key.keysym != 0) {
      unsendable_key_told_ = true;
      const std::string text = "「" + key_label(key.keysym) + "」这个键没法传给被控端（输入通道只能带键位，带不了字符）—— 可以复制后粘贴过去";
      log::warn(kWinTarget, "[输入] " + text);
      notices_.push(text);
      if (const auto character = key_character(key.keysym)) marks_.unsendable_key(*character);
      paint_wanted_ = true;
    }
    return;
  }
  if (!key.down) {
    input_.key_up(*vk);
    return;
  }
  const KeyContext context{key.ctrl, key.alt, main_fullscreen_, window_.parent() != 0, key.keycode};
  if (input_.key_down(*vk, context) == KeyDown::exit_fullscreen) window_.send_to_parent(kMessageExitFullscreen);
}

void ViewerWindow::on_button(PointerButton button, bool down, std::int32_t x, std::int32_t y) {
  const auto now = Clock::now();
  switch (button) {
    case PointerButton::left:
      input_.button(MouseButton::left, down, x, y, now, cursor_.cursor().remote_reading());
      break;
    case PointerButton::right:
      if (down) presentation_.log_action_marker("右键按下");
      input_.button(MouseButton::right, down, x, y, now, cursor_.cursor().remote_reading());
      break;
    case PointerButton::wheel_up:
    case PointerButton::wheel_down:
      if (down) input_.wheel(static_cast<std::int16_t>(button == PointerButton::wheel_up ? 120 : -120));
      break;
  }
}

void ViewerWindow::on_pointer_move(std::int32_t x, std::int32_t y) {
  const auto now = Clock::now();
  cursor_.cursor().on_local_move(x, y, now);
  input_.pointer_move(x, y, now);
  if (cursor_.cursor().redraw_wanted()) links_.pump->post();
}

void ViewerWindow::take_events(Clock::time_point now) {
  bool repaint = false;
  while (auto event = links_.events->try_pop()) {
    if (auto* notice = std::get_if<NoticeEvent>(&*event)) {
      notices_.push(std::move(notice->text));
      repaint = true;
    } else if (auto* size = std::get_if<RemoteSizeEvent>(&*event)) {
      remote_size_ = {size->width, size->height};
      cursor_.cursor().on_remote_size(size->width, size->height, now);
      input_.set_picture_rect(cursor_.cursor().picture_rect());
      repaint = true;
    } else if (auto* shape = std::get_if<CursorShape>(&*event)) {
      cursor_.on_shape(*shape, now, presentation_.presenter());
    } else if (auto* end = std::get_if<SessionEndedEvent>(&*event)) {
      notices_.push(std::move(end->text));
      marks_.session_end(end->reason);
      repaint = true;
    } else if (const auto* flow = std::get_if<PictureInterruptedEvent>(&*event)) {
      marks_.picture_interrupted(flow->interrupted);
    } else {
      cursor_.on_position(std::get<CursorPosition>(*event), now, input_);
    }
  }
  if (repaint) paint_wanted_ = true;
  if (marks_.plain_picture(links_.stats->agent_picture_unencrypted.load(), notices_)) paint_wanted_ = true;
  marks_.picture_data(links_.stats->aus.load() > 0);
}

void ViewerWindow::periodic_readings(Clock::time_point now) {
  step_marker().set_window_step(9);
  if (!readings_.due(now)) return;
  const ReadingFacts facts = reading_facts(parts(), presentation_, ticks_, slow_ticks_, paint_wanted_, now);
  waiting_.set_reading(readings_.take(now, facts));
  if (log::enabled(log::Level::info, kWinTarget)) log::info(kWinTarget, waiting_.reading());
}

// What a paint shows: the waiting screen until the first picture, and for
// good without a renderer, unless the window is cut away meanwhile; once
// pictures come the presenter owns the window.
void ViewerWindow::paint() {
  paint_wanted_ = false;
  StepMarker& marker = step_marker();
  marker.set_window_step(19);
  ++ticks_.paints;
  if (!presentation_.showing_pictures() && !withheld_.withheld() && client_size_.first != 0 && client_size_.second != 0)
    waiting_.show(overlay_text(overlay_facts(parts(), presentation_, Clock::now())), client_size_, dpi_scale_,
                  presentation_.presenter(), window_);
  marker.end_window_step();
}

void ViewerWindow::run_tick(bool from_pump) {
  StepMarker& marker = step_marker();
  marker.set_window_step(1);
  ++ticks_.ticks;
  ++(from_pump ? ticks_.pump_ticks : ticks_.timer_ticks);
  const auto start = Clock::now();
  marker.set_window_step(2);
  take_events(start);
  const auto drain_ms = whole_ms(Clock::now() - start);
  // A press whose release went to another window (a grab, a focus that
  // moved without telling us) is released once this server no longer holds it.
  if (input_.holds_input()) input_.release_gone(local_held(window_.display()), start);
  marker.set_window_step(3);
  window_.set_title(compose_title(title_facts(parts(), presentation_, options_.title)));
  marker.set_window_step(4);
  if (window_.ever_mapped() && !window_.mapped()) {
    presentation_.pause();
    periodic_readings(Clock::now());
    marker.end_window_step();
    return;
  }
  presentation_.resume();
  window_.raise_if_covered();
  const auto present_start = Clock::now();
  marker.set_window_step(5);
  const auto shown = presentation_.present(cursor_.cursor());
  if (shown == Presentation::Shown::first_picture) marks_.first_present();
  if (shown != Presentation::Shown::nothing) refit();
  cursor_.sync_system_pointer(Clock::now(), window_);
  periodic_readings(Clock::now());
  const auto end = Clock::now();
  if (end - start >= kSlowTick) log_slow_tick(end - start, drain_ms, whole_ms(end - present_start));
  if (!presentation_.showing_pictures()) paint_wanted_ = true;
  marker.end_window_step();
}

void ViewerWindow::log_slow_tick(Clock::duration took, std::uint64_t drain_ms, std::uint64_t present_ms) {
  ++slow_ticks_;
  const auto total_ms = whole_ms(took);
  const auto rest = total_ms > drain_ms + present_ms ? total_ms - drain_ms - present_ms : 0;
  log::warn(kWinTarget, "[慢拍] 这一拍 " + duration_text(std::chrono::duration_cast<std::chrono::nanoseconds>(took)) +
                            "（抽事件 " + std::to_string(drain_ms) + "ms / 呈现 " + std::to_string(present_ms) +
                            "ms / 其余 " + std::to_string(rest) + "ms），pending " +
                            std::to_string(presentation_.waiting()) + " 帧，累计慢拍 " + std::to_string(slow_ticks_) +
                            " 次 —— 窗口线程被拖住，消息泵跟着慢，拖久了就是标题栏上那个「(未响应)」");
}

zembrik::Result<void> ViewerWindow::run() {
  while (running_) {
    window_.flush();
    const auto wake = wakes_->wait(events_.descriptor(), events_.pending());
    if (!wake) return wake.failure();
    while (running_ && events_.handle_next(*this)) {
    }
    if (running_ && (wake.value().pumped || wake.value().timed)) run_tick(wake.value().pumped);
    if (running_ && paint_wanted_) paint();
  }
  step_marker().window_alive.store(false);
  presentation_.close();
  return {};
}

}  // namespace

zembrik::Result<void> run_viewer_window(const ViewerWindowOptions& options, ViewerWindowLinks links) {
  auto display = platform::XlibDisplay::open();
  if (!display)
    return zembrik::Error{"the viewer needs an X11 session: cannot open the display", zembrik::ErrorKind::unavailable};
  ViewerWindow window(display.value().get(), options, std::move(links));
  zembrik::Result<void> result = window.create();
  if (result) result = window.run();
  return result;
}

}  // namespace corvix::viewer
