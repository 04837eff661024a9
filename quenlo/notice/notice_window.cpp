#include "notice/notice_window.h"

#include <cairo-xcb.h>
#include <errno.h>
#include <fcntl.h>
#include <pango/pangocairo.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "input/input_liveness.h"
#include "notice/notice_geometry.h"
#include "platform/unique_fd.h"
#include "platform/x11_connection.h"

namespace quenlo::notice {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kAnswerLimit = 3s;
constexpr auto kTick = 500ms;
constexpr auto kJoinLimit = 2s;
constexpr std::size_t kWindowSearchLimit = 4096;

const char kWarning[] = "若不是您本人发起的，请立即停止共享";
const char kStopText[] = "停止共享";
const char kCollapseText[] = "✕";
const char kFoldedText[] = "屏幕共享中";
const char kUnencryptedWarning[] = "画面未加密（明文 TCP）";
const char kFoldedUnencryptedText[] = "共享中·未加密";
const char kExpandText[] = "▾";
// The notice's face where it is installed, else the CJK faces a Linux desktop has.
const char kFontFamilies[] = "Microsoft YaHei UI, WenQuanYi Micro Hei, Noto Sans CJK SC, Source Han Sans SC, sans";

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

void set_colour(cairo_t* cr, std::uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
}

void fill(cairo_t* cr, const NoticeRect& r, std::uint32_t rgb) {
  set_colour(cr, rgb);
  cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_fill(cr);
}

// One line of text in `r`: from its top left with an ellipsis at the end, or
// centred both ways.
void draw_text(cairo_t* cr, const char* text, const NoticeRect& r, int pixel_height, bool bold, bool centred,
               std::uint32_t rgb) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(kFontFamilies);
  pango_font_description_set_absolute_size(font, pixel_height * PANGO_SCALE);
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_width(layout, (r.right - r.left) * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_alignment(layout, centred ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
  pango_layout_set_text(layout, text, -1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  const double top = centred ? r.top + ((r.bottom - r.top) - height) / 2.0 : r.top;
  set_colour(cr, rgb);
  cairo_move_to(cr, r.left, top);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

xcb_atom_t atom(const platform::X11Connection& x11, const char* name) {
  auto reply = x11.reply<xcb_intern_atom_reply_t>(
      xcb_intern_atom(x11.get(), 0, static_cast<std::uint16_t>(std::strlen(name)), name).sequence, name, kAnswerLimit);
  return reply ? reply.value()->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_visualtype_t* root_visual(const xcb_screen_t* screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == screen->root_visual) return v.data;
  return nullptr;
}

// Whether the window's WM_CLASS names the notice's class.
bool has_notice_class(const platform::X11Connection& x11, xcb_window_t window) {
  auto property = x11.reply<xcb_get_property_reply_t>(
      xcb_get_property(x11.get(), 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64).sequence, "WM_CLASS",
      kAnswerLimit);
  if (!property) return false;
  const auto* data = static_cast<const char*>(xcb_get_property_value(property.value().get()));
  const std::string value(data, static_cast<std::size_t>(xcb_get_property_value_length(property.value().get())));
  const auto split = value.find('\0');
  if (split == std::string::npos) return false;
  const std::string class_name = value.substr(split + 1, value.find('\0', split + 1) - split - 1);
  return class_name == kNoticeClass;
}

// The first top-level window of the notice's class (one level below the
// root, or inside a window manager's frame); 0 when there is none.
std::uint32_t find_notice_window(const std::string& display) {
  auto connected = platform::X11Connection::open(display);
  std::uint32_t found = 0;
  if (connected) {
    const platform::X11Connection& x11 = connected.value();
    std::vector<xcb_window_t> level{x11.root()};
    std::size_t examined = 0;
    for (int depth = 0; depth < 2 && !found; ++depth) {
      std::vector<xcb_window_t> next;
      for (const xcb_window_t parent : level) {
        auto tree = x11.reply<xcb_query_tree_reply_t>(xcb_query_tree(x11.get(), parent).sequence, "tree", kAnswerLimit);
        if (!tree) continue;
        const xcb_window_t* children = xcb_query_tree_children(tree.value().get());
        const int count = xcb_query_tree_children_length(tree.value().get());
        for (int i = 0; i < count && !found && examined < kWindowSearchLimit; ++i, ++examined) {
          if (has_notice_class(x11, children[i])) found = children[i];
          next.push_back(children[i]);
        }
      }
      level = std::move(next);
    }
  }
  return found;
}

std::string property_text(const platform::X11Connection& x11, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
  auto property = x11.reply<xcb_get_property_reply_t>(
      xcb_get_property(x11.get(), 0, window, name, type, 0, 64).sequence, "a property", kAnswerLimit);
  if (!property) return "";
  std::string text(static_cast<const char*>(xcb_get_property_value(property.value().get())),
                   static_cast<std::size_t>(xcb_get_property_value_length(property.value().get())));
  return text.substr(0, text.find('\0'));
}

// Where the notice is about to appear, for the log: the display, whether a
// window manager runs, how many top-level windows there are and which one is
// active.
void log_notice_desktop_context(std::string_view label, const std::string& display,
                                const std::function<void(std::string_view)>& log) {
  if (!log) return;
  const char* named = display.empty() ? std::getenv("DISPLAY") : display.c_str();
  const std::string display_name = named ? named : "";
  auto connected = platform::X11Connection::open(display);
  std::string line = "「正在被控」定位[" + std::string(label) + "]：display = " + display_name;
  if (!connected) {
    line += "，<连不上 X 显示>";
  } else {
    const platform::X11Connection& x11 = connected.value();
    xcb_connection_t* c = x11.get();
    const xcb_window_t root = x11.root();
    const auto window_property = [&](xcb_atom_t name) -> xcb_window_t {
      auto property = x11.reply<xcb_get_property_reply_t>(
          xcb_get_property(c, 0, root, name, XCB_ATOM_WINDOW, 0, 1).sequence, "a property", kAnswerLimit);
      if (!property || xcb_get_property_value_length(property.value().get()) < 4) return 0;
      return *static_cast<const xcb_window_t*>(xcb_get_property_value(property.value().get()));
    };
    const bool manager = window_property(atom(x11, "_NET_SUPPORTING_WM_CHECK")) != 0;
    auto tree = x11.reply<xcb_query_tree_reply_t>(xcb_query_tree(c, root).sequence, "tree", kAnswerLimit);
    const int windows = tree ? xcb_query_tree_children_length(tree.value().get()) : 0;
    const xcb_window_t active = window_property(atom(x11, "_NET_ACTIVE_WINDOW"));
    std::string front = "<无前台窗口>";
    if (active != 0) {
      const std::string wm_class = property_text(x11, active, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
      const std::string title = property_text(x11, active, atom(x11, "_NET_WM_NAME"), atom(x11, "UTF8_STRING"));
      front = "class='" + wm_class + "' title='" + title + "'";
    }
    line += "（root=0x" + hex(root) + "）；窗口管理器=" + (manager ? "true" : "false") + "；顶层窗口 = " +
            std::to_string(windows) + " 个；前台 = " + front;
  }
  log(line);
}

}  // namespace

struct NoticeThread {
  NoticeOptions options;
  std::atomic<bool> active{true};     // NOTICE_ACTIVE
  std::atomic<bool> collapsed{false}; // NOTICE_COLLAPSED
  platform::UniqueFd wake_read, wake_write;

  std::mutex lock;
  std::condition_variable changed;
  bool answered = false;
  std::uint32_t window = 0;
  bool finished = false;
  std::thread thread;

  void log(std::string_view line) const {
    if (options.log) options.log(line);
  }
  void answer(std::uint32_t id) {
    std::lock_guard guard(lock);
    answered = true;
    window = id;
    changed.notify_all();
  }
  void wake() const {
    const char byte = 1;
    (void)!::write(wake_write.get(), &byte, 1);
  }
  bool stopped() const { return options.stopped && options.stopped->load(); }
};

namespace {

class NoticeSurface {
 public:
  NoticeSurface(NoticeThread& state, const platform::X11Connection& x11)
      : state_(state), x11_(x11), c_(x11.get()), screen_(&x11.screen()) {}
  ~NoticeSurface() {
    if (surface_) {
      // cairo keeps its device per connection: it goes before the connection
      // does, or a later connection at the same address meets stale state.
      cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(surface_));
      cairo_surface_destroy(surface_);
      if (device) {
        cairo_device_finish(device);
        cairo_device_destroy(device);
      }
    }
    if (window_) xcb_destroy_window(c_, window_);
    x11_.flush();
  }

  zembrik::Status create() {
    xcb_visualtype_t* visual = root_visual(screen_);
    if (!visual) return zembrik::Error{"the screen's visual is unknown"};
    screen_width_ = screen_width();
    place_ = notice_place(screen_width_, false);
    window_ = xcb_generate_id(c_);
    const std::uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                 XCB_EVENT_MASK_BUTTON_1_MOTION | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    const std::uint32_t values[] = {0xF59E0B, events};
    if (auto made = x11_.check(
            xcb_create_window_checked(c_, XCB_COPY_FROM_PARENT, window_, screen_->root,
                                      static_cast<std::int16_t>(place_.x), static_cast<std::int16_t>(place_.y),
                                      static_cast<std::uint16_t>(place_.width),
                                      static_cast<std::uint16_t>(place_.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                      screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values),
            "creating the window", kAnswerLimit);
        !made) {
      window_ = 0;
      return made;
    }
    describe();
    surface_ = cairo_xcb_surface_create(c_, window_, visual, static_cast<int>(place_.width),
                                        static_cast<int>(place_.height));
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return zembrik::Error{"no drawing surface"};
    if (auto shown = x11_.check(xcb_map_window_checked(c_, window_), "showing the window", kAnswerLimit);
        !shown)
      return shown;
    // A window manager may have placed it elsewhere: the top right again.
    move_to(place_);
    // The screen's size changes (a display mode switch at the session's
    // start): the notice keeps to the new top right.
    const std::uint32_t root_events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &root_events);
    if (const std::int32_t width = screen_width(); width != screen_width_) {
      screen_width_ = width;
      place_ = notice_place(screen_width_, false);
      move_to(place_);
    }
    return {};
  }

  void root_configured(const xcb_configure_notify_event_t& e) {
    if (e.window != screen_->root || e.width == screen_width_) return;
    screen_width_ = e.width;
    place_ = notice_place(screen_width_, state_.collapsed);
    move_to(place_);
  }

  std::uint32_t window() const { return window_; }

  void paint() {
    cairo_t* cr = cairo_create(surface_);
    fill(cr, {0, 0, static_cast<std::int32_t>(kFullWidth), static_cast<std::int32_t>(kFullHeight)}, 0xF59E0B);
    if (state_.collapsed) {
      draw_text(cr, unencrypted_ ? kFoldedUnencryptedText : kFoldedText, kFoldedTextRect, 14, true, false, 0x001A33);
      fill(cr, kFoldedStopRect, 0xE6E6E6);
      draw_text(cr, kStopText, kFoldedStopRect, 13, false, true, 0x111111);
      draw_text(cr, kExpandText, kExpandRect, 14, false, true, 0x001A33);
    } else {
      draw_text(cr, kNoticeTitle.data(), kTitleRect, 18, true, false, 0x001A33);
      draw_text(cr, unencrypted_ ? kUnencryptedWarning : kWarning, kWarningRect, 14, unencrypted_, false, 0x001A33);
      fill(cr, kStopRect, 0xE6E6E6);
      draw_text(cr, kStopText, kStopRect, 14, false, true, 0x111111);
      draw_text(cr, kCollapseText, kCollapseRect, 14, false, true, 0x001A33);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
    x11_.flush();
  }

  // Repaints once the picture has gone unencrypted.
  void check_encryption() {
    if (unencrypted_ || !state_.options.picture_unencrypted || !state_.options.picture_unencrypted()) return;
    unencrypted_ = true;
    state_.log("「正在被控」提示：画面改走明文 TCP（未加密）→ 提示里已写明");
    paint();
  }

  void toggle() {
    state_.collapsed = !state_.collapsed;
    place_ = notice_place(screen_width(), state_.collapsed);
    move_to(place_);
    cairo_xcb_surface_set_size(surface_, static_cast<int>(place_.width), static_cast<int>(place_.height));
    paint();
  }

  void press(const xcb_button_press_event_t& e) {
    if (e.detail != 1) return;
    switch (notice_hit(e.event_x, e.event_y, state_.collapsed)) {
      case NoticeHit::expand: toggle(); break;
      case NoticeHit::collapse:
        state_.log("被控端点了「收起」→ 提示折成小条（仍写着共享中，仍可停止共享）");
        toggle();
        break;
      case NoticeHit::stop:
        state_.log("★ 被控端点了「停止共享」→ 置起 STOPPED，采集循环将收尾");
        if (state_.options.stopped_by_user) state_.options.stopped_by_user->store(true);
        if (state_.options.stopped) state_.options.stopped->store(true);
        if (state_.options.on_stop) state_.options.on_stop();
        break;
      case NoticeHit::drag:
        dragging_ = true;
        drag_root_x_ = e.root_x;
        drag_root_y_ = e.root_y;
        drag_x_ = place_.x;
        drag_y_ = place_.y;
        break;
    }
  }

  void motion(const xcb_motion_notify_event_t& e) {
    if (!dragging_) return;
    place_.x = drag_x_ + (e.root_x - drag_root_x_);
    place_.y = drag_y_ + (e.root_y - drag_root_y_);
    move_to(place_);
  }

  void release() { dragging_ = false; }

  // Back on top of windows mapped since, where no window manager keeps it there.
  void raise() {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    x11_.flush();
  }

 private:
  std::int32_t screen_width() {
    auto geometry = x11_.reply<xcb_get_geometry_reply_t>(xcb_get_geometry(c_, screen_->root).sequence,
                                                         "the screen size", kAnswerLimit);
    return geometry ? geometry.value()->width : screen_->width_in_pixels;
  }

  void move_to(const NoticePlace& p) {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y), p.width,
                                    p.height, XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c_, window_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
    x11_.flush();
  }

  // Title, class and the hints that keep it on top, undecorated and off the
  // task bar, at the place it asks for.
  void describe() {
    const std::string title(kNoticeTitle);
    const xcb_atom_t utf8 = atom(x11_, "UTF8_STRING");
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom(x11_, "_NET_WM_NAME"), utf8, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    const std::string wm_class = std::string(kNoticeClass) + '\0' + std::string(kNoticeClass) + '\0';
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wm_class.size()), wm_class.data());
    const xcb_atom_t states[] = {atom(x11_, "_NET_WM_STATE_ABOVE"), atom(x11_, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atom(x11_, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom(x11_, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 3, states);
    const xcb_atom_t type = atom(x11_, "_NET_WM_WINDOW_TYPE_UTILITY");
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom(x11_, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &type);
    // _MOTIF_WM_HINTS: decorations given, none.
    const std::uint32_t motif[] = {2, 0, 0, 0, 0};
    const xcb_atom_t motif_atom = atom(x11_, "_MOTIF_WM_HINTS");
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, motif_atom, motif_atom, 32, 5, motif);
    // WM_NORMAL_HINTS: user position and size.
    std::uint32_t hints[18] = {};
    hints[0] = 1 | 2;  // USPosition | USSize
    hints[1] = static_cast<std::uint32_t>(place_.x);
    hints[2] = static_cast<std::uint32_t>(place_.y);
    hints[3] = place_.width;
    hints[4] = place_.height;
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);
  }

  NoticeThread& state_;
  const platform::X11Connection& x11_;
  xcb_connection_t* c_;
  const xcb_screen_t* screen_;
  xcb_window_t window_ = 0;
  cairo_surface_t* surface_ = nullptr;
  NoticePlace place_;
  std::int32_t screen_width_ = 0;
  bool dragging_ = false;
  bool unencrypted_ = false;
  std::int32_t drag_root_x_ = 0, drag_root_y_ = 0, drag_x_ = 0, drag_y_ = 0;
};

void notice_window_thread(const std::shared_ptr<NoticeThread>& state) {
  log_notice_desktop_context("窗口线程", state->options.display, state->options.log);
  auto connected = platform::X11Connection::open(state->options.display);
  if (!connected) {
    state->log("「正在被控」提示：连不上 X 显示（多半是无桌面会话）→ 不显示");
    state->answer(0);
    return;
  }
  const platform::X11Connection& x11 = connected.value();
  xcb_connection_t* c = x11.get();
  {
    NoticeSurface notice(*state, x11);
    if (auto made = notice.create(); !made) {
      state->log("「正在被控」提示：建窗口失败（" + made.error() + "）→ 不显示，采集不受影响");
      state->answer(0);
    } else {
      notice.paint();
      state->log("「正在被控」提示已显示（hwnd=" + std::to_string(notice.window()) + "）");
      state->answer(notice.window());
      auto next_tick = Clock::now() + kTick;
      for (;;) {
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {state->wake_read.get(), POLLIN, 0}};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_tick - Clock::now());
        ::poll(fds, 2, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        char drained[16];
        while (::read(state->wake_read.get(), drained, sizeof drained) > 0) {
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
          switch (event->response_type & 0x7f) {
            case XCB_EXPOSE:
              if (reinterpret_cast<xcb_expose_event_t*>(event)->count == 0) notice.paint();
              break;
            case XCB_BUTTON_PRESS: notice.press(*reinterpret_cast<xcb_button_press_event_t*>(event)); break;
            case XCB_MOTION_NOTIFY: notice.motion(*reinterpret_cast<xcb_motion_notify_event_t*>(event)); break;
            case XCB_BUTTON_RELEASE: notice.release(); break;
            case XCB_CONFIGURE_NOTIFY:
              notice.root_configured(*reinterpret_cast<xcb_configure_notify_event_t*>(event));
              break;
            default: break;
          }
          std::free(event);
        }
        if (xcb_connection_has_error(c)) break;
        if (!state->active) break;  // closed by the caller: at once, without a line
        if (Clock::now() >= next_tick) {
          next_tick = Clock::now() + kTick;
          if (state->stopped()) {
            state->log("「正在被控」提示：会话已结束 → 提示窗口自行关闭");
            break;
          }
          notice.check_encryption();
          notice.raise();
        }
      }
    }
  }
}

}  // namespace

std::unique_ptr<NoticeWindow> NoticeWindow::start(NoticeOptions options) {
  log_notice_desktop_context("调用线程", options.display, options.log);
  auto state = std::make_shared<NoticeThread>();
  state->options = std::move(options);
  if (state->options.stopped_by_user) state->options.stopped_by_user->store(false);
  input::reset_input_liveness();
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    state->log(std::string("「正在被控」提示：建窗口失败（") + std::strerror(errno) + "）→ 不显示，采集不受影响");
    return nullptr;
  }
  state->wake_read = platform::UniqueFd(wake[0]);
  state->wake_write = platform::UniqueFd(wake[1]);
  state->thread = std::thread([state] {
    notice_window_thread(state);
    std::lock_guard guard(state->lock);
    state->finished = true;
    state->changed.notify_all();
  });
  std::uint32_t window = 0;
  {
    std::unique_lock guard(state->lock);
    if (!state->changed.wait_for(guard, 3s, [&] { return state->answered; })) {
      guard.unlock();
      state->log("「正在被控」提示：等窗口线程超时 → 不显示，采集不受影响");
      // A window that comes after all closes itself at once.
      state->active = false;
      state->wake();
      state->thread.detach();
      return nullptr;
    }
    window = state->window;
  }
  auto notice = std::make_unique<NoticeWindow>(state);
  if (window == 0) return nullptr;  // the thread said why; the destructor joins it
  std::this_thread::sleep_for(200ms);
  if (const std::uint32_t found = find_notice_window(state->options.display); found != 0)
    state->log("「正在被控」提示自证通过：主线程按类名找到 hwnd=0x" + hex(found) + "（与窗口线程同 desktop）");
  else
    state->log("★ 「正在被控」提示自证失败：窗口句柄 0x" + hex(window) + " 存在，但按类名 " + std::string(kNoticeClass) +
               " 在当前 desktop 上找不到 —— 两个线程不在同一个 desktop，用户看不到这个提示。");
  return notice;
}

NoticeWindow::NoticeWindow(std::shared_ptr<NoticeThread> thread) : thread_(std::move(thread)) {}

NoticeWindow::~NoticeWindow() {
  close();
  std::unique_lock guard(thread_->lock);
  const bool ended = thread_->changed.wait_for(guard, kJoinLimit, [&] { return thread_->finished; });
  guard.unlock();
  if (ended)
    thread_->thread.join();
  else
    thread_->thread.detach();
}

void NoticeWindow::close() {
  thread_->active = false;
  thread_->wake();
}

std::uint32_t NoticeWindow::window_id() const {
  std::lock_guard guard(thread_->lock);
  return thread_->window;
}

bool NoticeWindow::collapsed() const { return thread_->collapsed; }

}  // namespace quenlo::notice
