#include "window/x11_window.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/log.h"
#include "log_targets.h"
#include "window/viewer_window.h"

// Xlib's headers last: they define macros (Status, CursorShape) that would
// rename our own names.
#include <X11/XKBlib.h>
#include <X11/cursorfont.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

namespace corvix::viewer {
namespace {

namespace log = zembrik::log;

constexpr std::chrono::milliseconds kRaisePeriod{250};
constexpr int kLoggedRaises = 3;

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

}  // namespace

X11Window::~X11Window() {
  if (gc_) XFreeGC(display_, gc_);
  for (const ::Cursor pointer : {hidden_pointer_, arrow_pointer_})
    if (pointer) XFreeCursor(display_, pointer);
}

zembrik::Result<std::pair<std::uint32_t, std::uint32_t>> X11Window::create(const ViewerWindowOptions& options) {
  const int screen = DefaultScreen(display_);
  const Window root = RootWindow(display_, screen);
  XSetErrorHandler(note_x_error);
  if (options.embedded) {
    XWindowAttributes attributes{};
    last_x_error = 0;
    const Status found = XGetWindowAttributes(display_, static_cast<Window>(options.parent), &attributes);
    XSync(display_, False);
    if (found && last_x_error == 0) {
      parent_ = static_cast<Window>(options.parent);
    } else {
      log::warn(kWinTarget, "[desk-view] 父窗口 " + hex(options.parent) + " 找不到 → 改用顶层窗口");
    }
  }
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = options.default_width;
  std::int32_t height = options.default_height;
  if (parent_) {
    x = options.x;
    y = options.y;
    width = std::max(options.width, 1);
    height = std::max(options.height, 1);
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

  XClassHint class_hint{const_cast<char*>(kWindowClass), const_cast<char*>(kWindowClass)};
  XSetClassHint(display_, window_, &class_hint);
  // The main window finds its embedded viewer by class and process.
  const long pid = static_cast<long>(::getpid());
  XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  message_type_ = XInternAtom(display_, kMessageType, False);
  delete_window_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  first_present_ = XInternAtom(display_, kFirstPresentProperty, False);
  net_wm_name_ = XInternAtom(display_, "_NET_WM_NAME", False);
  utf8_string_ = XInternAtom(display_, "UTF8_STRING", False);
  Atom protocols = delete_window_;
  XSetWMProtocols(display_, window_, &protocols, 1);
  gc_ = XCreateGC(display_, window_, 0, nullptr);
  make_pointers();
  // Held keys repeat as presses only, as the agent expects.
  XkbSetDetectableAutoRepeat(display_, True, nullptr);
  return std::pair{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

void X11Window::make_pointers() {
  // An empty 1×1 cursor hides the pointer; the standard arrow shows it.
  static const char kEmpty[1] = {0};
  const Pixmap blank = XCreateBitmapFromData(display_, window_, kEmpty, 1, 1);
  if (blank) {
    XColor black{};
    hidden_pointer_ = XCreatePixmapCursor(display_, blank, blank, &black, &black, 0, 0);
    XFreePixmap(display_, blank);
  }
  arrow_pointer_ = XCreateFontCursor(display_, XC_left_ptr);
}

void X11Window::map() {
  XMapWindow(display_, window_);
  if (parent_) {
    XRaiseWindow(display_, window_);
    XSync(display_, False);
    log::info(kWinTarget, std::string("[desk-view] 画面窗口已抬到兄弟里的最上层：") +
                              (on_top_of_siblings() ? "实测通过" : "⚠️ 实测**没**抬上去") +
                              "（嵌入模式下 WebView 是它的兄弟，不抬就是一片空白）");
  }
  XFlush(display_);
}

void X11Window::close() {
  XDeleteProperty(display_, window_, first_present_);
  XDestroyWindow(display_, window_);
  XFlush(display_);
}

void X11Window::flush() { XFlush(display_); }

double X11Window::dpi() const {
  const char* resources = XResourceManagerString(display_);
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

void X11Window::set_title(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  XChangeProperty(display_, window_, net_wm_name_, utf8_string_, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title_.data()), static_cast<int>(title_.size()));
  XStoreName(display_, window_, title_.c_str());
}

void X11Window::set_mark(const char* property, long value) {
  XChangeProperty(display_, window_, XInternAtom(display_, property, False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&value), 1);
  XFlush(display_);
}

void X11Window::set_pointer_hidden(bool hidden) {
  if (hidden && hidden_pointer_)
    XDefineCursor(display_, window_, hidden_pointer_);
  else if (arrow_pointer_)
    XDefineCursor(display_, window_, arrow_pointer_);
  else
    XUndefineCursor(display_, window_);
}

void X11Window::send_to_parent(std::uint32_t message) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = parent_;
  event.xclient.message_type = message_type_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(message);
  XSendEvent(display_, parent_, False, NoEventMask, &event);
  XFlush(display_);
}

void X11Window::put_image(const TextPicture& picture) {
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

void X11Window::note_mapped(bool mapped) {
  mapped_ = mapped;
  ever_mapped_ = ever_mapped_ || mapped;
}

bool X11Window::on_top_of_siblings() const {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, parent_, &root, &parent, &children, &count)) return false;
  const bool top = count > 0 && children[count - 1] == window_;
  if (children) XFree(children);
  return top;
}

void X11Window::raise_if_covered() {
  if (!parent_ || !mapped_) return;
  const auto now = std::chrono::steady_clock::now();
  if (last_raise_at_ && now - *last_raise_at_ < kRaisePeriod) return;
  last_raise_at_ = now;
  if (on_top_of_siblings()) return;
  XRaiseWindow(display_, window_);
  XFlush(display_);
  if (++raise_count_ <= kLoggedRaises)
    log::warn(kWinTarget, "[desk-view] 画面窗口被压到 WebView 之下 → 已重新抬到最上层（第 " +
                              std::to_string(raise_count_) + " 次）");
}

}  // namespace corvix::viewer
