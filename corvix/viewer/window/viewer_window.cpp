#include "window/viewer_window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

#include "base/log.h"
#include "base/unicode_text.h"
#include "cursor/remote_cursor.h"
#include "desk/session_end.h"
#include "log_targets.h"
#include "present/present_timing.h"
#include "present/presenter.h"
#include "present/text_picture.h"
#include "window/input_capture.h"
#include "window/key_codes.h"
#include "window/overlay.h"
#include "window/readings.h"
#include "window/title.h"
#include "window/watchdog.h"

// Xlib's headers last: they define macros (Status, CursorShape) that would
// rename our own names.
#include <X11/XKBlib.h>
#include <X11/cursorfont.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
// X.h names an event mask CursorShape; the name is our event type here.
#undef CursorShape

namespace corvix::viewer {
namespace {

namespace log = zembrik::log;

constexpr std::chrono::milliseconds kPumpPeriod{16};
constexpr std::chrono::milliseconds kTitlePeriod{500};
constexpr std::chrono::milliseconds kRaisePeriod{250};
constexpr std::chrono::milliseconds kSlowTick{150};
constexpr int kTimerPump = 2;
constexpr int kLoggedRaises = 3;
// The loop looks at the window at least this often, whatever wakes it.
constexpr int kPollLimitMs = 1000;

// X errors of our own requests (a parent that is gone, a failed query) are
// answers, not reasons to end the process.
int last_x_error = 0;
int note_x_error(Display*, XErrorEvent* event) {
  last_x_error = event->error_code;
  return 0;
}

std::string hex(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(value));
  return text;
}

std::uint64_t whole_ms(std::chrono::steady_clock::duration d) {
  return static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
}

// A key's symbol as the user reads it: its character (keysyms of Latin-1
// and of the Unicode range name one directly), else its X name.
std::string key_label(std::uint32_t keysym) {
  std::uint32_t code = 0;
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) code = keysym;
  if (keysym >= 0x01000100 && keysym <= 0x0110FFFF) code = keysym - 0x01000000;
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) {
    const char* name = XKeysymToString(keysym);
    return name ? name : "?";
  }
  std::string text;
  zembrik::append_utf8(text, code);
  return text;
}

// A periodic timer descriptor; -1 when it cannot be made.
int periodic_timer(std::chrono::milliseconds period) {
  const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (fd < 0) return -1;
  itimerspec spec{};
  spec.it_interval.tv_sec = period.count() / 1000;
  spec.it_interval.tv_nsec = (period.count() % 1000) * 1'000'000;
  spec.it_value = spec.it_interval;
  if (::timerfd_settime(fd, 0, &spec, nullptr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool drain_timer(int fd) {
  std::uint64_t expirations = 0;
  return fd >= 0 && ::read(fd, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations);
}

// The display's DPI from the Xft.dpi resource; 0 when it gives none.
double display_dpi(Display* display) {
  const char* resources = XResourceManagerString(display);
  if (!resources) return 0;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (!database) return 0;
  char* type = nullptr;
  XrmValue value{};
  double dpi = 0;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) dpi = std::atof(value.addr);
  XrmDestroyDatabase(database);
  return std::isfinite(dpi) && dpi > 0 ? dpi : 0;
}

class ViewerWindow {
 public:
  ViewerWindow(Display* display, const ViewerWindowOptions& options, ViewerWindowLinks links)
      : display_(display),
        options_(options),
        links_(std::move(links)),
        input_(links_.input, links_.stats, links_.preset, notices_),
        switches_(links_.switch_folder) {}

  ~ViewerWindow() {
    for (const int fd : {pump_timer_, title_timer_})
      if (fd >= 0) ::close(fd);
    if (gc_) XFreeGC(display_, gc_);
    for (const ::Cursor cursor : {hidden_cursor_, arrow_cursor_})
      if (cursor) XFreeCursor(display_, cursor);
  }

  zembrik::Result<void> create();
  zembrik::Result<void> run();

 private:
  void handle(XEvent& event);
  void handle_message(const XClientMessageEvent& message);
  void handle_key(XKeyEvent& key, bool down);
  void handle_button(const XButtonEvent& button, bool down);
  void on_size(std::uint32_t width, std::uint32_t height);
  void refit();
  void run_tick(bool from_pump);
  void update_title();
  void pause_presentation();
  void resume_presentation();
  void request_keyframe();
  void raise_check(bool force);
  bool on_top_of_siblings();
  void mark_first_present();
  void mark_session_end(std::uint32_t reason);
  void mark_plain_picture();
  void log_action_marker(const std::string& label);
  void send_to_parent(ViewerMessage message);
  void close_window();
  void set_up_renderer();
  void take_events(std::chrono::steady_clock::time_point now);
  void on_cursor_shape(const CursorShape& shape, std::chrono::steady_clock::time_point now);
  void on_cursor_position(const CursorPosition& position, std::chrono::steady_clock::time_point now);
  void redraw_cursor_only(std::chrono::steady_clock::time_point now);
  void sync_system_cursor(std::chrono::steady_clock::time_point now);
  void make_cursors();
  void periodic_readings(std::chrono::steady_clock::time_point now);
  OverlayFacts overlay_facts(std::chrono::steady_clock::time_point now) const;
  void paint();
  void paint_overlay();
  void put_image(const TextPicture& picture);

  Display* display_;
  ViewerWindowOptions options_;
  ViewerWindowLinks links_;
  Notices notices_;
  InputCapture input_;
  RenderSwitches switches_;
  std::unique_ptr<Presenter> presenter_;
  PresentTimeline timeline_;
  RemoteCursor cursor_;
  std::pair<std::uint32_t, std::uint32_t> remote_size_{0, 0};
  Window window_ = 0;
  Window parent_ = 0;  // 0 in the top-level form
  Atom message_type_ = 0;
  Atom delete_window_ = 0;
  Atom first_present_ = 0;
  Atom session_end_ = 0;
  Atom plain_picture_ = 0;
  Atom net_wm_name_ = 0;
  Atom utf8_string_ = 0;
  int pump_timer_ = -1;
  int title_timer_ = -1;
  bool running_ = true;
  bool unsendable_key_told_ = false;
  bool mapped_ = false;
  bool ever_mapped_ = false;
  bool main_fullscreen_ = false;
  bool first_presented_ = false;
  bool session_end_said_ = false;
  bool plain_picture_said_ = false;
  double dpi_scale_ = 1.0;
  std::uint32_t client_width_ = 0;
  std::uint32_t client_height_ = 0;
  std::string base_title_;
  std::string last_title_;
  std::optional<std::chrono::steady_clock::time_point> paused_since_;
  std::uint64_t paused_ticks_ = 0;
  std::uint64_t resync_count_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_raise_at_;
  std::uint64_t raise_count_ = 0;
  std::uint64_t slow_ticks_ = 0;
  std::uint64_t ticks_ = 0;
  std::uint64_t pump_ticks_ = 0;
  std::uint64_t timer_ticks_ = 0;
  std::uint64_t skipped_ticks_ = 0;
  std::uint64_t paints_ = 0;
  std::uint64_t position_events_ = 0;
  std::uint64_t visible_position_events_ = 0;
  std::uint64_t redraw_presents_ = 0;
  PeriodicReadings readings_;
  std::string last_reading_;  // shown at the foot of the waiting screen
  bool paint_wanted_ = false;
  bool overlay_stale_ = true;  // exposed or resized since the waiting screen was last shown
  std::string overlay_shown_;
  GC gc_ = nullptr;
  ::Cursor hidden_cursor_ = 0;
  ::Cursor arrow_cursor_ = 0;
  int system_cursor_ = 2;  // 0 the system arrow, 1 hidden, 2 not yet decided
};

zembrik::Result<void> ViewerWindow::create() {
  const int screen = DefaultScreen(display_);
  const Window root = RootWindow(display_, screen);
  XSetErrorHandler(note_x_error);
  if (options_.embedded) {
    XWindowAttributes attributes{};
    last_x_error = 0;
    const Status found = XGetWindowAttributes(display_, static_cast<Window>(options_.parent), &attributes);
    XSync(display_, False);
    if (found && last_x_error == 0) {
      parent_ = static_cast<Window>(options_.parent);
    } else {
      log::warn(kWinTarget, "[desk-view] 父窗口 " + hex(options_.parent) + " 找不到 → 改用顶层窗口");
    }
  }
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = options_.default_width;
  std::int32_t height = options_.default_height;
  if (parent_) {
    x = options_.x;
    y = options_.y;
    width = std::max(options_.width, 1);
    height = std::max(options_.height, 1);
    log::info(kWinTarget, "[desk-view] 以子窗口方式创建：父窗口 hwnd=" + hex(parent_) + " 矩形 " +
                              std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
                              std::to_string(y) + "（嵌入主窗口的标签页）");
  }
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(display_, screen);
  attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          FocusChangeMask | StructureNotifyMask | ExposureMask;
  last_x_error = 0;
  window_ = XCreateWindow(display_, parent_ ? parent_ : root, x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWBackPixel | CWEventMask, &attributes);
  XSync(display_, False);
  if (!window_ || last_x_error != 0)
    return zembrik::Error{"XCreateWindow 失败：X 错误 " + std::to_string(last_x_error)};
  on_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));

  XClassHint class_hint{const_cast<char*>(kWindowClass), const_cast<char*>(kWindowClass)};
  XSetClassHint(display_, window_, &class_hint);
  // The main window finds its embedded viewer by class and process.
  const long pid = static_cast<long>(::getpid());
  XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  message_type_ = XInternAtom(display_, kMessageType, False);
  delete_window_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  first_present_ = XInternAtom(display_, kFirstPresentProperty, False);
  session_end_ = XInternAtom(display_, desk::kSessionEndProperty, False);
  plain_picture_ = XInternAtom(display_, desk::kPlainPictureProperty, False);
  net_wm_name_ = XInternAtom(display_, "_NET_WM_NAME", False);
  utf8_string_ = XInternAtom(display_, "UTF8_STRING", False);
  XSetWMProtocols(display_, window_, &delete_window_, 1);
  gc_ = XCreateGC(display_, window_, 0, nullptr);
  make_cursors();
  // Held keys repeat as presses only, as the agent expects.
  XkbSetDetectableAutoRepeat(display_, True, nullptr);
  base_title_ = options_.title;
  update_title();

  const double dpi = display_dpi(display_);
  if (dpi > 0) dpi_scale_ = dpi / 96.0;
  cursor_.set_dpi_scale(dpi_scale_);
  log::info(kCursorTarget, "[光标] 窗口 DPI " + std::to_string(static_cast<int>(std::lround(dpi))) +
                               (dpi > 0 ? "" : "（取不到，按 96 处理）") +
                               " ⇒ 覆盖层箭头按本机 DPI 尺寸画（约 " +
                               std::to_string(std::lround(dpi_scale_ * 32)) + "px，与系统箭头一致）");

  pump_timer_ = periodic_timer(kPumpPeriod);
  title_timer_ = periodic_timer(kTitlePeriod);
  if (pump_timer_ >= 0)
    log::info(kWinTarget, "[定时器] 呈现节拍已装上：id=" + std::to_string(kTimerPump) + "，每 " +
                              std::to_string(kPumpPeriod.count()) + "ms 叫醒一次消息泵");
  else
    log::error(kWinTarget, "[定时器] SetTimer(TIMER_PUMP=" + std::to_string(kTimerPump) + ", " +
                               std::to_string(kPumpPeriod.count()) + "ms) 失败 —— 呈现节拍只能靠解码 kick 和 " +
                               std::to_string(kTitlePeriod.count()) + "ms 的标题定时器，鼠标一移出窗口画面就会掉到 2Hz");

  StepMarker& marker = step_marker();
  marker.window_alive.store(true);
  marker.end_window_step();
  try {
    std::thread([&marker] { run_window_watchdog(marker); }).detach();
  } catch (const std::system_error&) {
    // The viewer runs without its watchdog.
  }

  XMapWindow(display_, window_);
  if (parent_) {
    XRaiseWindow(display_, window_);
    XSync(display_, False);
    log::info(kWinTarget, std::string("[desk-view] 画面窗口已抬到兄弟里的最上层：") +
                              (on_top_of_siblings() ? "实测通过" : "⚠️ 实测**没**抬上去") +
                              "（嵌入模式下 WebView 是它的兄弟，不抬就是一片空白）");
  }
  XFlush(display_);
  set_up_renderer();
  return {};
}

void ViewerWindow::set_up_renderer() {
  auto presenter =
      Presenter::create(window_, client_width_, client_height_, switches_, present_path_from_environment());
  if (!presenter) {
    log::error(kRenderTarget, "SDL 渲染器创建失败: " + presenter.error());
    notices_.push("渲染器创建失败：" + presenter.error());
    // Nobody will take the pictures: the decoder's hand-over fails at once.
    links_.frames.close();
    return;
  }
  presenter_ = std::move(presenter).value();
  step_marker().set_device(presenter_->renderer_name() + " 渲染器");
}

bool ViewerWindow::on_top_of_siblings() {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, parent_, &root, &parent, &children, &count)) return false;
  const bool top = count > 0 && children[count - 1] == window_;
  if (children) XFree(children);
  return top;
}

void ViewerWindow::update_title() {
  TitleFacts facts;
  facts.base_title = base_title_;
  if (remote_size_.first != 0) facts.remote_size = remote_size_;
  facts.presented = links_.stats->presented.load();
  facts.frames = links_.decode_stats->frames.load();
  const auto now = std::chrono::steady_clock::now();
  facts.remote_arrow = cursor_.hide_system_cursor_wanted(now);
  facts.arrow_reason = cursor_.arrow_reason();
  facts.loopback_ms = input_.loopback_average_ms();
  facts.jitter = timeline_.jitter_label(now);
  facts.preset = links_.preset->load();
  if (paused_since_) facts.paused_ticks = paused_ticks_;
  std::string title = compose_title(facts);
  if (title == last_title_) return;
  last_title_ = std::move(title);
  XChangeProperty(display_, window_, net_wm_name_, utf8_string_, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(last_title_.data()), static_cast<int>(last_title_.size()));
  XStoreName(display_, window_, last_title_.c_str());
}

// Until the session reports the remote size, the pictures' own size stands in for it.
void ViewerWindow::refit() {
  if (presenter_) {
    const auto size = presenter_->pacer().last_frame_size();
    if (size.first && size.second && size != remote_size_) {
      remote_size_ = size;
      cursor_.on_remote_size(size.first, size.second, std::chrono::steady_clock::now());
    }
  }
  input_.set_picture_rect(cursor_.picture_rect());
}

void ViewerWindow::on_size(std::uint32_t width, std::uint32_t height) {
  // A resized surface is black until the next picture, and a still desktop
  // sends none: ask for one at once.
  const bool resized = width != client_width_ || height != client_height_;
  if (resized && presenter_ && first_presented_) request_keyframe();
  client_width_ = width;
  client_height_ = height;
  links_.size_cell->store((width & 0xFFFF) << 16 | (height & 0xFFFF));
  if (presenter_) presenter_->resize(width, height);
  cursor_.on_client_size(width, height, std::chrono::steady_clock::now());
  refit();
  overlay_stale_ = true;
  if (!presenter_ || !first_presented_) paint_wanted_ = true;
}

void ViewerWindow::send_to_parent(ViewerMessage message) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = parent_;
  event.xclient.message_type = message_type_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(message);
  XSendEvent(display_, parent_, False, NoEventMask, &event);
  XFlush(display_);
}

void ViewerWindow::handle_message(const XClientMessageEvent& message) {
  if (message.message_type == XInternAtom(display_, "WM_PROTOCOLS", False) &&
      static_cast<Atom>(message.data.l[0]) == delete_window_) {
    close_window();
    return;
  }
  if (message.message_type != message_type_ || message.format != 32) return;
  const auto value = static_cast<std::uint64_t>(message.data.l[1]);
  switch (static_cast<std::uint32_t>(message.data.l[0])) {
    case kMessagePump:
      run_tick(true);
      break;
    case kMessageFullscreen:
      main_fullscreen_ = value != 0;
      log::info(kWinTarget, std::string("[desk] 主窗口全屏状态 → ") + (main_fullscreen_ ? "全屏" : "窗口化"));
      break;
    case kMessagePhoneAction:
      if (input_.phone_action(static_cast<std::uint32_t>(value & 0xFF))) log_action_marker("安卓全局动作");
      break;
    default:
      break;
  }
}

void ViewerWindow::handle_key(XKeyEvent& key, bool down) {
  const auto keysym = static_cast<std::uint32_t>(XLookupKeysym(&key, 0));
  const auto vk = virtual_key_of_key(keysym, key.keycode);
  if (!vk) {
    // The input channel carries key codes only; say once that this one stays here.
    if (down && !unsendable_key_told_ && keysym != NoSymbol) {
      unsendable_key_told_ = true;
      const std::string text = "「" + key_label(keysym) + "」这个键没法传给被控端（输入通道只能带键位，带不了字符）—— 可以复制后粘贴过去";
      log::warn(kWinTarget, "[输入] " + text);
      notices_.push(text);
      paint_wanted_ = true;
    }
    return;
  }
  if (!down) {
    input_.key_up(*vk);
    return;
  }
  const KeyContext context{(key.state & ControlMask) != 0, (key.state & Mod1Mask) != 0, main_fullscreen_,
                           parent_ != 0};
  if (input_.key_down(*vk, context) == KeyDown::exit_fullscreen) send_to_parent(kMessageExitFullscreen);
}

void ViewerWindow::handle_button(const XButtonEvent& button, bool down) {
  const auto now = std::chrono::steady_clock::now();
  switch (button.button) {
    case Button1:
      if (down) XSetInputFocus(display_, window_, RevertToParent, button.time);
      input_.button(MouseButton::left, down, button.x, button.y, now, cursor_.remote_reading());
      break;
    case Button3:
      if (down) log_action_marker("右键按下");
      input_.button(MouseButton::right, down, button.x, button.y, now, cursor_.remote_reading());
      break;
    case Button4:
    case Button5:
      // One wheel notch is one press of button 4 (up) or 5 (down).
      if (down) input_.wheel(static_cast<std::int16_t>(button.button == Button4 ? 120 : -120));
      break;
    default:
      break;  // the middle button and the horizontal wheel stay here
  }
}

void ViewerWindow::handle(XEvent& event) {
  switch (event.type) {
    case ConfigureNotify:
      if (event.xconfigure.window == window_)
        on_size(static_cast<std::uint32_t>(event.xconfigure.width), static_cast<std::uint32_t>(event.xconfigure.height));
      break;
    case Expose:
      overlay_stale_ = true;
      if (event.xexpose.count == 0) paint();
      break;
    case KeyPress:
    case KeyRelease:
      handle_key(event.xkey, event.type == KeyPress);
      break;
    case MappingNotify:
      // The user switched layouts: look keys up in the new map.
      XRefreshKeyboardMapping(&event.xmapping);
      break;
    case ButtonPress:
    case ButtonRelease:
      handle_button(event.xbutton, event.type == ButtonPress);
      break;
    case MotionNotify: {
      // Only the newest of the queued moves is sent.
      while (XCheckTypedWindowEvent(display_, window_, MotionNotify, &event)) {
      }
      const auto now = std::chrono::steady_clock::now();
      cursor_.on_local_move(event.xmotion.x, event.xmotion.y, now);
      input_.pointer_move(event.xmotion.x, event.xmotion.y, now);
      if (cursor_.redraw_wanted()) links_.pump->post();
      break;
    }
    case FocusOut:
      if (event.xfocus.detail != NotifyInferior && event.xfocus.detail != NotifyPointer) input_.focus_lost();
      break;
    case MapNotify:
      mapped_ = ever_mapped_ = true;
      break;
    case UnmapNotify:
      mapped_ = false;
      break;
    case ClientMessage:
      handle_message(event.xclient);
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == window_) running_ = false;
      break;
    default:
      break;
  }
}

void ViewerWindow::close_window() {
  XDeleteProperty(display_, window_, first_present_);
  XDestroyWindow(display_, window_);
  XFlush(display_);
}

void ViewerWindow::mark_first_present() {
  const long one = 1;
  XChangeProperty(display_, window_, first_present_, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&one), 1);
  XFlush(display_);
  log::info(kWinTarget, std::string("[desk-view] 首帧已上屏 → 通知宿主（窗口属性 ") + kFirstPresentProperty + "）");
}

// The first end the session reports is the one the host is told.
void ViewerWindow::mark_session_end(std::uint32_t reason) {
  if (session_end_said_ || reason == 0) return;
  session_end_said_ = true;
  const long value = reason;
  XChangeProperty(display_, window_, session_end_, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&value), 1);
  XFlush(display_);
  log::info(kWinTarget, std::string("[desk-view] 会话结束 → 通知宿主（窗口属性 ") + desk::kSessionEndProperty + "=" +
                            std::to_string(reason) + "）");
}

// Said once a session: the host shows it beside the tab, the notices keep it.
void ViewerWindow::mark_plain_picture() {
  if (plain_picture_said_ || !links_.stats->agent_picture_unencrypted.load()) return;
  plain_picture_said_ = true;
  const long one = 1;
  XChangeProperty(display_, window_, plain_picture_, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&one), 1);
  XFlush(display_);
  notices_.push("画面未加密（明文 TCP）：被控端连不上中继的 QUIC，画面改走明文 TCP");
  paint_wanted_ = true;
  log::info(kWinTarget, std::string("[desk-view] 被控端画面走明文 TCP（未加密）→ 通知宿主（窗口属性 ") +
                            desk::kPlainPictureProperty + "）");
}

void ViewerWindow::log_action_marker(const std::string& label) {
  const std::uint64_t serial = presenter_ ? presenter_->successful_presents() : 0;
  const std::int64_t pts = presenter_ ? presenter_->pacer().last_presented_pts().value_or(-1) : -1;
  const std::size_t waiting = presenter_ ? presenter_->waiting() : 0;
  log::info(kWinTarget, "[动作] " + label + " ｜ 此刻屏幕上是第 " + std::to_string(serial) + " 号帧 ｜ pts=" +
                            std::to_string(pts) + " ｜ 待上屏 " + std::to_string(waiting) + " 帧");
}

void ViewerWindow::pause_presentation() {
  ++paused_ticks_;
  if (paused_since_) return;
  paused_since_ = std::chrono::steady_clock::now();
  log::warn(kWinTarget, "窗口已最小化：整块呈现暂停（看不见的窗口不画，解出的帧照收照丢，回来时从关键帧重新开始）");
}

void ViewerWindow::request_keyframe() {
  if (links_.input->try_push(input_command(InputType::keyframe_request, 0, 0, 0))) links_.stats->keyreqs.fetch_add(1);
}

void ViewerWindow::resume_presentation() {
  if (!paused_since_) return;
  const double away = static_cast<double>(whole_ms(std::chrono::steady_clock::now() - *paused_since_)) / 1000.0;
  paused_since_.reset();
  log::info(kWinTarget, "窗口重新可见：离屏 " + fixed(away, 1) + "s，期间跳过呈现 " + std::to_string(paused_ticks_) +
                            " 次（若这两个数对不上，说明卡的不是这一条路）");
  paused_ticks_ = 0;
  if (presenter_) presenter_->drop_pending_frames(links_.frames);
  request_keyframe();
  ++resync_count_;
  log::info(kWinTarget, "已清掉积压并要了一张关键帧（第 " + std::to_string(resync_count_) +
                            " 次重新同步）：画面从下一张完整帧重新开始");
}

void ViewerWindow::raise_check(bool force) {
  if (!parent_ || !mapped_) return;
  const auto now = std::chrono::steady_clock::now();
  if (last_raise_at_ && now - *last_raise_at_ < kRaisePeriod) return;
  if (!force) last_raise_at_ = now;
  if (on_top_of_siblings()) return;
  last_raise_at_ = now;
  XRaiseWindow(display_, window_);
  XFlush(display_);
  if (++raise_count_ <= kLoggedRaises)
    log::warn(kWinTarget, "[desk-view] 画面窗口被压到 WebView 之下 → 已重新抬到最上层（第 " +
                              std::to_string(raise_count_) + " 次）");
}

void ViewerWindow::make_cursors() {
  // An empty 1×1 cursor hides the pointer; the standard arrow shows it.
  static const char kEmpty[1] = {0};
  const Pixmap blank = XCreateBitmapFromData(display_, window_, kEmpty, 1, 1);
  if (blank) {
    XColor black{};
    hidden_cursor_ = XCreatePixmapCursor(display_, blank, blank, &black, &black, 0, 0);
    XFreePixmap(display_, blank);
  }
  arrow_cursor_ = XCreateFontCursor(display_, XC_left_ptr);
}

void ViewerWindow::on_cursor_shape(const CursorShape& shape, std::chrono::steady_clock::time_point now) {
  // Without a renderer there is nothing to draw it with.
  if (!presenter_) return;
  const bool made = presenter_->make_arrow_texture(shape.width, shape.height);
  // An image refused for its size is not worth keeping either.
  if (!made && (shape.width > Presenter::kLargestArrowSide || shape.height > Presenter::kLargestArrowSide))
    return;
  const std::vector<std::uint8_t> premultiplied = cursor_.on_shape(shape, made, now);
  if (made) presenter_->upload_arrow(shape, premultiplied);
}

void ViewerWindow::on_cursor_position(const CursorPosition& position, std::chrono::steady_clock::time_point now) {
  ++position_events_;
  if (position.visible) ++visible_position_events_;
  cursor_.on_position(position, now);
  input_.set_picture_rect(cursor_.picture_rect());
  if (const auto reading = cursor_.remote_reading(); reading && position.visible)
    input_.match_loopback(reading->first, reading->second, now);
}

void ViewerWindow::take_events(std::chrono::steady_clock::time_point now) {
  bool repaint = false;
  while (auto event = links_.events->try_pop()) {
    if (auto* notice = std::get_if<NoticeEvent>(&*event)) {
      notices_.push(std::move(notice->text));
      repaint = true;
    } else if (auto* size = std::get_if<RemoteSizeEvent>(&*event)) {
      remote_size_ = {size->width, size->height};
      cursor_.on_remote_size(size->width, size->height, now);
      input_.set_picture_rect(cursor_.picture_rect());
      repaint = true;
    } else if (auto* shape = std::get_if<CursorShape>(&*event)) {
      on_cursor_shape(*shape, now);
    } else if (auto* end = std::get_if<SessionEndedEvent>(&*event)) {
      notices_.push(std::move(end->text));
      mark_session_end(end->reason);
      repaint = true;
    } else {
      on_cursor_position(std::get<CursorPosition>(*event), now);
    }
  }
  if (repaint) paint_wanted_ = true;
  mark_plain_picture();
}

void ViewerWindow::redraw_cursor_only(std::chrono::steady_clock::time_point now) {
  step_marker().set_window_step(7);
  if (!presenter_ || !first_presented_ || !timeline_.allows(now)) return;
  if (!presenter_->redraw_cursor_only(cursor_)) return;
  const auto presented_at = std::chrono::steady_clock::now();
  cursor_.note_drawn(presented_at);
  ++redraw_presents_;
  timeline_.record(presented_at);
}

void ViewerWindow::sync_system_cursor(std::chrono::steady_clock::time_point now) {
  step_marker().set_window_step(8);
  int wanted = 0;
  if (cursor_.should_draw() && cursor_.drawn_pos() == cursor_.rounded_pos())
    wanted = 1;
  else
    wanted = cursor_.hide_system_cursor_wanted(now) ? 1 : 0;
  if (wanted == system_cursor_) return;
  system_cursor_ = wanted;
  if (wanted == 1 && hidden_cursor_)
    XDefineCursor(display_, window_, hidden_cursor_);
  else if (arrow_cursor_)
    XDefineCursor(display_, window_, arrow_cursor_);
  else
    XUndefineCursor(display_, window_);
}

OverlayFacts ViewerWindow::overlay_facts(std::chrono::steady_clock::time_point now) const {
  const ViewerStats& stats = *links_.stats;
  const DecodeStats& decode = *links_.decode_stats;
  OverlayFacts f;
  if (remote_size_.first) f.remote_size = remote_size_;
  f.frames = decode.frames.load();
  f.presented = stats.presented.load();
  f.aus = stats.aus.load();
  f.idrs = stats.idrs.load();
  f.outs = decode.outs.load();
  f.noTex = decode.noTex.load();
  f.bytes = stats.bytes.load();
  f.btnDown = stats.btnDown.load();
  f.btnUp = stats.btnUp.load();
  f.keyreqs = stats.keyreqs.load();
  f.caps = stats.caps.load();
  f.cmds = stats.cmds.load();
  f.curPoses = stats.curPoses.load();
  f.curShape = stats.curShapes.load();
  f.last_press = input_.last_press();
  f.hot_reading = hot_point_reading(cursor_);
  f.remote_reading = cursor_.remote_reading();
  f.own_arrow = cursor_.hide_system_cursor_wanted(now);
  f.arrow_reason = cursor_.arrow_reason();
  f.shape = shape_text(cursor_);
  f.position_events = position_events_;
  f.visible_position_events = visible_position_events_;
  f.loopback_ms = input_.loopback_average_ms();
  f.redraw_presents = redraw_presents_;
  f.composed = cursor_.composed();
  f.mapping = mapping_text(cursor_);
  f.video_size = cursor_.video_size();
  f.space_size = cursor_.space_size();
  f.geometry = stats.geometry();
  f.agent_build = stats.agent_build.load();
  f.agent_capabilities = stats.agent_capabilities.load();
  f.own_build = own_build_number();
  f.notices = notices_.lines();
  return f;
}

void ViewerWindow::periodic_readings(std::chrono::steady_clock::time_point now) {
  step_marker().set_window_step(9);
  if (!readings_.due(now)) return;
  const ViewerStats& stats = *links_.stats;
  const DecodeStats& decode = *links_.decode_stats;
  ReadingFacts f;
  if (presenter_) {
    f.presenter = presenter_->take_period();
    f.pending = presenter_->waiting();
    f.sizes = presenter_->conversion_sizes();
  }
  f.skipped_ticks = std::exchange(skipped_ticks_, 0);
  f.ticks = {ticks_, pump_ticks_, timer_ticks_, paints_};
  f.update_region = paint_wanted_;
  f.aus = stats.aus.load();
  f.frames = decode.frames.load();
  f.presented = stats.presented.load();
  f.jitter = timeline_.jitter_label(now);
  f.own_arrow = cursor_.hide_system_cursor_wanted(now);
  f.arrow_reason = cursor_.arrow_reason();
  f.shape = shape_text(cursor_);
  f.position_events = position_events_;
  f.visible_position_events = visible_position_events_;
  f.hot_reading = hot_point_reading(cursor_);
  f.redraw_presents = redraw_presents_;
  f.slow_ticks = slow_ticks_;
  f.loopback_sum_ms = input_.loopback_sum_ms();
  f.loopback_count = input_.loopback_count();
  f.loopback_last_ms = input_.loopback_last_ms();
  if (paused_since_) f.paused_ticks = paused_ticks_;
  f.chain_breaks = decode.chain_breaks.load();
  f.chain_broken_total_ms = decode.chain_broken_total_ms.load();
  f.chain_broken_longest_ms = decode.chain_broken_longest_ms.load();
  f.chain_broken = decode.chain_broken.load() != 0;
  f.give_ups = stats.feed_give_ups.load();
  f.queue_waits = stats.feed_full_waits.load();
  f.drop = decode.drop.load();
  f.keyreqs = stats.keyreqs.load();
  f.output_type_resets = decode.output_type_resets.load();
  f.deepDupe = stats.deepDupes.load();
  f.dupe = stats.dupes.load();
  last_reading_ = readings_.take(now, f);
  if (log::enabled(log::Level::info, kWinTarget)) log::info(kWinTarget, last_reading_);
}

// What a paint shows: the waiting screen until the first picture, and for
// good without a renderer; once pictures come the presenter owns the window.
void ViewerWindow::paint() {
  paint_wanted_ = false;
  StepMarker& marker = step_marker();
  marker.set_window_step(19);
  ++paints_;
  if (!presenter_ || !first_presented_) paint_overlay();
  marker.end_window_step();
}

void ViewerWindow::paint_overlay() {
  if (client_width_ == 0 || client_height_ == 0) return;
  std::string text = overlay_text(overlay_facts(std::chrono::steady_clock::now()));
  if (!last_reading_.empty()) text += "\n\n" + last_reading_;
  if (text == overlay_shown_ && !overlay_stale_) return;
  const TextPicture picture = render_text_picture(text, client_width_, client_height_, dpi_scale_);
  if (picture.pixels.empty()) return;
  const bool shown = presenter_ ? presenter_->show_overlay(picture) : (put_image(picture), true);
  if (!shown) return;
  overlay_shown_ = std::move(text);
  overlay_stale_ = false;
}

// Without a renderer the waiting screen goes straight into the window.
void ViewerWindow::put_image(const TextPicture& picture) {
  XWindowAttributes attributes{};
  if (!gc_ || !XGetWindowAttributes(display_, window_, &attributes) || attributes.depth < 24) return;
  XImage* image = XCreateImage(display_, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0,
                               reinterpret_cast<char*>(const_cast<std::uint8_t*>(picture.pixels.data())),
                               picture.width, picture.height, 32, static_cast<int>(picture.stride));
  if (!image) return;
  XPutImage(display_, window_, gc_, image, 0, 0, 0, 0, picture.width, picture.height);
  image->data = nullptr;  // the picture's own
  XDestroyImage(image);
  XFlush(display_);
}

void ViewerWindow::run_tick(bool from_pump) {
  StepMarker& marker = step_marker();
  marker.set_window_step(1);
  ++ticks_;
  ++(from_pump ? pump_ticks_ : timer_ticks_);
  const auto start = std::chrono::steady_clock::now();
  marker.set_window_step(2);
  take_events(start);
  const auto drain_ms = whole_ms(std::chrono::steady_clock::now() - start);
  marker.set_window_step(3);
  update_title();
  marker.set_window_step(4);
  if (ever_mapped_ && !mapped_) {
    pause_presentation();
    if (presenter_) presenter_->drop_pending_frames(links_.frames);
    periodic_readings(std::chrono::steady_clock::now());
    marker.end_window_step();
    return;
  }
  resume_presentation();
  raise_check(false);
  const auto present_start = std::chrono::steady_clock::now();
  marker.set_window_step(5);
  if (presenter_) {
    presenter_->take_decoded_frames(links_.frames);
    if (timeline_.allows(present_start)) {
      marker.set_window_step(6);
      if (presenter_->present_one(std::chrono::steady_clock::now(), &cursor_)) {
        if (!first_presented_) {
          mark_first_present();
          first_presented_ = true;
        }
        links_.stats->presented.fetch_add(1);
        const auto presented_at = std::chrono::steady_clock::now();
        cursor_.note_drawn(presented_at);
        timeline_.record(presented_at);
        refit();
      } else {
        redraw_cursor_only(std::chrono::steady_clock::now());
      }
    } else {
      ++skipped_ticks_;
      redraw_cursor_only(std::chrono::steady_clock::now());
    }
  }
  sync_system_cursor(std::chrono::steady_clock::now());
  periodic_readings(std::chrono::steady_clock::now());
  const auto end = std::chrono::steady_clock::now();
  if (end - start >= kSlowTick) {
    ++slow_ticks_;
    const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start);
    const auto present_ms = whole_ms(end - present_start);
    const auto total_ms = whole_ms(end - start);
    const auto rest = total_ms > drain_ms + present_ms ? total_ms - drain_ms - present_ms : 0;
    log::warn(kWinTarget, "[慢拍] 这一拍 " + duration_text(took) + "（抽事件 " + std::to_string(drain_ms) +
                              "ms / 呈现 " + std::to_string(present_ms) + "ms / 其余 " + std::to_string(rest) +
                              "ms），pending " + std::to_string(presenter_ ? presenter_->waiting() : 0) +
                              " 帧，累计慢拍 " + std::to_string(slow_ticks_) +
                              " 次 —— 窗口线程被拖住，消息泵跟着慢，拖久了就是标题栏上那个「(未响应)」");
  }
  if (!first_presented_) paint_wanted_ = true;
  marker.end_window_step();
}

zembrik::Result<void> ViewerWindow::run() {
  const int x_fd = ConnectionNumber(display_);
  while (running_) {
    XFlush(display_);
    pollfd fds[4] = {{x_fd, POLLIN, 0}, {links_.pump->fd(), POLLIN, 0}, {pump_timer_, POLLIN, 0},
                     {title_timer_, POLLIN, 0}};
    if (XPending(display_) == 0 && ::poll(fds, 4, kPollLimitMs) < 0 && errno != EINTR)
      return zembrik::Error{std::string("poll 失败：") + std::strerror(errno)};
    const bool pumped = links_.pump->take();
    // Both timers are drained, whichever fired.
    const bool pump_timed = drain_timer(pump_timer_);
    const bool title_timed = drain_timer(title_timer_);
    const bool timed = pump_timed || title_timed;
    while (running_ && XPending(display_) > 0) {
      XEvent event{};
      XNextEvent(display_, &event);
      handle(event);
    }
    if (running_ && (pumped || timed)) run_tick(pumped);
    if (running_ && paint_wanted_) paint();
  }
  step_marker().window_alive.store(false);
  presenter_.reset();
  return {};
}

}  // namespace

zembrik::Result<void> run_viewer_window(const ViewerWindowOptions& options, ViewerWindowLinks links) {
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return zembrik::Error{"the viewer needs an X11 session: cannot open the display", zembrik::ErrorKind::unavailable};
  ::fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
  zembrik::Result<void> result;
  {
    ViewerWindow window(display, options, std::move(links));
    result = window.create();
    if (result) result = window.run();
  }
  XCloseDisplay(display);
  return result;
}

}  // namespace corvix::viewer
