#include "capture/x11_output_source.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "platform/x11_connection.h"

namespace quenlo::cap {

namespace {

using namespace std::chrono_literals;
using zembrik::Error;
using zembrik::ErrorKind;
using Clock = std::chrono::steady_clock;

// How long one answer of the server may take; beyond it the capture counts
// as lost.
constexpr auto kAnswerLimit = 5s;
// Largest picture taken: 16384 pixels a side and 1 GiB in all.
constexpr std::uint32_t kLongestSide = 16384;
constexpr std::uint64_t kLargestPicture = std::uint64_t{1} << 30;
// Changed rectangles reported one by one at most; more count as their extents.
constexpr std::size_t kChangedLimit = 4096;
// How often the pointer's position is asked while nothing else happens.
constexpr auto kPointerPollInterval = 16ms;
// How often the output's rectangle is checked besides the server's events:
// a monitor defined on top of the outputs changes without one.
constexpr auto kGeometryCheckInterval = 1s;

template <class T>
using Reply = platform::XcbReply<T>;

template <class T>
zembrik::Result<Reply<T>> answer_of(const platform::X11Connection& x11, unsigned int sequence, const char* what) {
  return x11.reply<T>(sequence, what, kAnswerLimit);
}

zembrik::Status checked(const platform::X11Connection& x11, xcb_void_cookie_t cookie, const char* what) {
  return x11.check(cookie, what, kAnswerLimit);
}

DesktopRect intersection(const DesktopRect& a, const DesktopRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

MediaTime media_time_now() {
  const auto since = std::chrono::duration_cast<std::chrono::duration<MediaTime, std::ratio<1, 10'000'000>>>(
      Clock::now().time_since_epoch());
  return std::max<MediaTime>(since.count(), 1);
}

// Whether the screen's pixels come as 4 bytes of blue, green, red and one
// unused, which is what the capture hands on.
bool screen_is_bgrx(const xcb_setup_t* setup, const xcb_screen_t* screen) {
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  bool four_bytes = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == screen->root_depth) four_bytes = f.data->bits_per_pixel == 32;
  if (!four_bytes) return false;
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    if (d.data->depth != screen->root_depth) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == screen->root_visual)
        return v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
  }
  return false;
}

}  // namespace

struct X11Output {
  explicit X11Output(platform::X11Connection connection) : x11(std::move(connection)), c(x11.get()) {}

  platform::X11Connection x11;
  xcb_connection_t* c;
  xcb_window_t root = 0;
  bool has_monitors = false;
  std::uint32_t output_index = 0;
  DesktopRect desktop;
  DesktopRect monitor;
  DesktopRect captured;

  int segment_id = -1;  // the System V segment, until it is marked for removal
  std::uint8_t* pixels = nullptr;
  std::uint64_t picture_bytes = 0;
  xcb_shm_seg_t segment = 0;
  bool segment_attached = false;

  bool has_damage = false;
  xcb_damage_damage_t damage = 0;
  xcb_xfixes_region_t damage_region = 0;  // what the last subtract took
  std::vector<DesktopRect> changed;
  bool changed_known = false;
  std::uint8_t damage_event = 0;
  bool has_xfixes = false;
  std::uint8_t xfixes_event = 0;
  bool has_randr = false;
  std::uint8_t randr_event = 0;

  bool picture_due = true;  // the first acquire hands out a whole picture
  bool damaged = false;
  bool shape_changed = false;  // set at opening where XFixes is there: the first picture tells the shape
  PointerPosition pointer;
  Clock::time_point next_pointer_poll{};
  Clock::time_point next_geometry_check = Clock::now() + kGeometryCheckInterval;

  ~X11Output() {
    if (segment_attached && !x11.broken()) {
      xcb_shm_detach(c, segment);
      x11.flush();
    }
    if (pixels) shmdt(pixels);
    if (segment_id >= 0) shmctl(segment_id, IPC_RMID, nullptr);
  }

  std::uint32_t width() const { return static_cast<std::uint32_t>(captured.right - captured.left); }
  std::uint32_t height() const { return static_cast<std::uint32_t>(captured.bottom - captured.top); }

  // The root window's rectangle and the output's monitor rectangle as the
  // server has them now.
  zembrik::Status read_geometry() {
    auto geometry =
        answer_of<xcb_get_geometry_reply_t>(x11, xcb_get_geometry(c, root).sequence, "reading the screen size");
    if (!geometry) return std::move(geometry).failure();
    desktop = {0, 0, geometry.value()->width, geometry.value()->height};
    std::uint32_t count = 0;
    if (has_monitors) {
      // All monitors: the server's own, one per lit CRTC, and those defined on
      // top (which need no output of their own).
      auto monitors = answer_of<xcb_randr_get_monitors_reply_t>(x11, xcb_randr_get_monitors(c, root, 0).sequence,
                                                                "listing the monitors");
      if (!monitors) return std::move(monitors).failure();
      for (auto m = xcb_randr_get_monitors_monitors_iterator(monitors.value().get()); m.rem;
           xcb_randr_monitor_info_next(&m), ++count) {
        if (count != output_index) continue;
        monitor = {m.data->x, m.data->y, m.data->x + m.data->width, m.data->y + m.data->height};
        return {};
      }
    }
    // A screen without monitors is one output.
    if (count == 0 && output_index == 0) {
      monitor = desktop;
      return {};
    }
    return Error{"the display has no output " + std::to_string(output_index), ErrorKind::not_found};
  }

  zembrik::Status attach_segment() {
    segment_id = shmget(IPC_PRIVATE, picture_bytes, IPC_CREAT | 0600);
    if (segment_id < 0) return Error{std::string("cannot make a shared segment: ") + std::strerror(errno)};
    void* address = shmat(segment_id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1))
      return Error{std::string("cannot attach the shared segment: ") + std::strerror(errno)};
    pixels = static_cast<std::uint8_t*>(address);
    segment = xcb_generate_id(c);
    if (auto attached = checked(x11, xcb_shm_attach_checked(c, segment, static_cast<std::uint32_t>(segment_id), 0),
                                "attaching the shared segment");
        !attached)
      return attached;
    segment_attached = true;
    // Both sides hold it now: it goes away once both let go.
    shmctl(segment_id, IPC_RMID, nullptr);
    segment_id = -1;
    return {};
  }

  zembrik::Status watch() {
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (auto ok = checked(x11, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask),
                          "watching the screen");
        !ok)
      return ok;
    if (has_randr) {
      if (auto ok = checked(x11, xcb_randr_select_input_checked(c, root, XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE),
                            "watching the outputs");
          !ok)
        return ok;
    }
    if (has_damage) {
      damage = xcb_generate_id(c);
      if (auto ok = checked(x11, xcb_damage_create_checked(c, damage, root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY),
                            "watching for changes");
          !ok)
        return ok;
      damage_region = xcb_generate_id(c);
      if (auto ok = checked(x11, xcb_xfixes_create_region_checked(c, damage_region, 0, nullptr), "a change region");
          !ok)
        return ok;
    }
    if (has_xfixes) {
      if (auto ok = checked(
              x11, xcb_xfixes_select_cursor_input_checked(c, root, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR),
              "watching the pointer's shape");
          !ok)
        return ok;
    }
    return {};
  }

  // Takes in what the server reported; a reason when the capture is lost.
  std::optional<std::string> take_events() {
    bool geometry_may_have_changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      const std::uint8_t type = event->response_type & 0x7f;
      if (type == 0) {
        std::string reason = platform::x11_error_text(*reinterpret_cast<xcb_generic_error_t*>(event));
        std::free(event);
        return reason;
      }
      if (has_damage && type == damage_event + XCB_DAMAGE_NOTIFY) damaged = true;
      if (has_xfixes && type == xfixes_event + XCB_XFIXES_CURSOR_NOTIFY) shape_changed = true;
      if (type == XCB_CONFIGURE_NOTIFY || (has_randr && type == randr_event + XCB_RANDR_SCREEN_CHANGE_NOTIFY))
        geometry_may_have_changed = true;
      std::free(event);
    }
    if (xcb_connection_has_error(c)) return "the X server connection broke";
    if (Clock::now() >= next_geometry_check) geometry_may_have_changed = true;
    if (geometry_may_have_changed) {
      next_geometry_check = Clock::now() + kGeometryCheckInterval;
      const DesktopRect old_desktop = desktop;
      const DesktopRect old_monitor = monitor;
      if (auto read = read_geometry(); !read) return read.error();
      if (desktop != old_desktop || monitor != old_monitor) return "the screen changed";
    }
    return std::nullopt;
  }

  std::variant<PointerPosition, OutputLost> query_pointer() { return pointer_answer(xcb_query_pointer(c, root).sequence); }

  std::variant<PointerPosition, OutputLost> pointer_answer(unsigned int sequence) {
    auto answer = answer_of<xcb_query_pointer_reply_t>(x11, sequence, "asking for the pointer");
    if (!answer) return OutputLost{answer.error()};
    const xcb_query_pointer_reply_t* p = answer.value().get();
    PointerPosition position{p->root_x, p->root_y, false};
    position.visible = p->same_screen && position.x >= captured.left && position.x < captured.right &&
                       position.y >= captured.top && position.y < captured.bottom;
    return position;
  }

  // The changed rectangles of `region` that lie on the captured rectangle,
  // in picture pixels; past kChangedLimit rectangles, their extents.
  void take_changed(const xcb_xfixes_fetch_region_reply_t& region) {
    changed.clear();
    const auto add = [&](const xcb_rectangle_t& r) {
      const DesktopRect on = intersection({r.x, r.y, r.x + r.width, r.y + r.height}, captured);
      if (!on.empty())
        changed.push_back({on.left - captured.left, on.top - captured.top, on.right - captured.left,
                           on.bottom - captured.top});
    };
    const int count = xcb_xfixes_fetch_region_rectangles_length(&region);
    if (count < 0 || static_cast<std::size_t>(count) > kChangedLimit) {
      add(region.extents);
      return;
    }
    const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(&region);
    for (int i = 0; i < count; ++i) add(rects[i]);
  }

  // The rows of the picture that `changed` touches; the whole picture when it
  // is not known.
  std::pair<std::uint32_t, std::uint32_t> rows_to_read() const {
    if (!changed_known) return {0, height()};
    std::int32_t top = changed.front().top;
    std::int32_t bottom = changed.front().bottom;
    for (const DesktopRect& r : changed) {
      top = std::min(top, r.top);
      bottom = std::max(bottom, r.bottom);
    }
    return {static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(bottom)};
  }

  // None when the server reported changes that all lie off the captured
  // output (or were taken in by the previous read).
  std::optional<AcquireOutcome> read_picture() {
    changed_known = false;
    if (picture_due) {
      // The first picture is new all over.
      changed.assign(1, {0, 0, captured.right - captured.left, captured.bottom - captured.top});
      changed_known = true;
    }
    if (has_damage) {
      // What changed comes first, so that only the rows it touches are read;
      // the rest of the segment still holds them from before.
      xcb_damage_subtract(c, damage, XCB_NONE, damage_region);
      auto region = answer_of<xcb_xfixes_fetch_region_reply_t>(x11, xcb_xfixes_fetch_region(c, damage_region).sequence,
                                                               "reading the changed region");
      if (!region) return OutputLost{region.error()};
      if (!picture_due) {
        take_changed(*region.value());
        changed_known = true;
      }
    }
    if (changed_known && changed.empty()) {
      damaged = false;
      return std::nullopt;
    }
    const auto [first_row, end_row] = rows_to_read();
    const std::uint64_t row_bytes = std::uint64_t{width()} * 4;
    const auto cookie = xcb_shm_get_image(
        c, root, static_cast<std::int16_t>(captured.left), static_cast<std::int16_t>(captured.top + first_row),
        static_cast<std::uint16_t>(width()), static_cast<std::uint16_t>(end_row - first_row),
        std::numeric_limits<std::uint32_t>::max(), XCB_IMAGE_FORMAT_Z_PIXMAP, segment,
        static_cast<std::uint32_t>(row_bytes * first_row));
    // Asked together with the picture: its answer is there when the picture's is.
    const auto pointer_cookie = xcb_query_pointer(c, root);
    auto reply = answer_of<xcb_shm_get_image_reply_t>(x11, cookie.sequence, "reading the picture");
    if (!reply) {
      xcb_discard_reply(c, pointer_cookie.sequence);
      return OutputLost{reply.error()};
    }
    const MediaTime taken = media_time_now();
    if (reply.value()->size < row_bytes * (end_row - first_row)) {
      xcb_discard_reply(c, pointer_cookie.sequence);
      return Error{"the X server sent a picture of " + std::to_string(reply.value()->size) + " bytes, not " +
                   std::to_string(row_bytes * (end_row - first_row))};
    }
    auto position = pointer_answer(pointer_cookie.sequence);
    if (auto* lost = std::get_if<OutputLost>(&position)) return std::move(*lost);
    pointer = std::get<PointerPosition>(position);
    next_pointer_poll = Clock::now() + kPointerPollInterval;
    picture_due = false;
    damaged = false;
    return picture(taken);
  }

  CapturedPicture picture(MediaTime present_time) {
    CapturedPicture p;
    p.pixels = {pixels, static_cast<std::size_t>(picture_bytes)};
    p.width = width();
    p.height = height();
    p.stride = width() * 4;
    p.present_time = present_time;
    p.pointer = pointer;
    p.shape_changed = std::exchange(shape_changed, false);
    p.empty = present_time == 0;
    if (!p.empty && changed_known) {
      p.changed = changed;
      p.changed_known = true;
    }
    return p;
  }

  AcquireOutcome acquire(std::uint32_t timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (auto lost = take_events()) return OutputLost{*lost};
      if (picture_due || damaged || !has_damage) {
        if (auto read = read_picture()) return std::move(*read);
        continue;
      }
      if (shape_changed) {
        auto position = query_pointer();
        if (auto* lost = std::get_if<OutputLost>(&position)) return std::move(*lost);
        pointer = std::get<PointerPosition>(position);
        return picture(0);
      }
      auto now = Clock::now();
      if (now >= next_pointer_poll) {
        auto position = query_pointer();
        if (auto* lost = std::get_if<OutputLost>(&position)) return std::move(*lost);
        next_pointer_poll = Clock::now() + kPointerPollInterval;
        if (std::get<PointerPosition>(position) != pointer) {
          pointer = std::get<PointerPosition>(position);
          return picture(0);
        }
        continue;
      }
      if (now >= deadline) return FrameTimeout{};
      const auto wake = std::min({deadline, next_pointer_poll, next_geometry_check});
      pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wake - now).count()));
    }
  }
};

X11OutputCapture::X11OutputCapture(std::unique_ptr<X11Output> output) : output_(std::move(output)) {}
X11OutputCapture::~X11OutputCapture() = default;

ModeSize X11OutputCapture::mode() const { return {output_->width(), output_->height()}; }
AcquireOutcome X11OutputCapture::acquire_next_frame(std::uint32_t timeout_ms) { return output_->acquire(timeout_ms); }
DesktopRect X11OutputCapture::desktop() const { return output_->desktop; }
DesktopRect X11OutputCapture::monitor() const { return output_->monitor; }
DesktopRect X11OutputCapture::captured() const { return output_->captured; }
std::uint32_t X11OutputCapture::shared_segment() const { return output_->segment; }
bool X11OutputCapture::server_gone() const { return output_->x11.broken(); }

zembrik::Result<PointerImage> X11OutputCapture::pointer_shape() {
  X11Output& o = *output_;
  if (!o.has_xfixes) return Error{"the X server lacks the XFIXES extension", ErrorKind::unavailable};
  auto answer = answer_of<xcb_xfixes_get_cursor_image_reply_t>(o.x11, xcb_xfixes_get_cursor_image(o.c).sequence,
                                                               "reading the pointer's shape");
  if (!answer) return std::move(answer).failure();
  xcb_xfixes_get_cursor_image_reply_t* reply = answer.value().get();
  PointerImage image{reply->width, reply->height, reply->xhot, reply->yhot, {}};
  const std::uint64_t wanted = std::uint64_t{reply->width} * reply->height;
  const std::uint64_t sent =
      static_cast<std::uint64_t>(std::max(xcb_xfixes_get_cursor_image_cursor_image_length(reply), 0));
  const std::uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(reply);
  image.pixels.assign(argb, argb + std::min(wanted, sent));
  return image;
}

zembrik::Status check_x11_session(const char* display, const char* wayland_display) {
  if (display && *display) return {};
  if (wayland_display && *wayland_display)
    return Error{"desktop capture needs an X11 session: this session has only a Wayland display",
                 ErrorKind::unavailable};
  return Error{"desktop capture needs an X11 session: DISPLAY is not set", ErrorKind::unavailable};
}

zembrik::Result<std::unique_ptr<X11OutputSource>> X11OutputSource::from_environment() {
  const char* display = std::getenv("DISPLAY");
  if (auto session = check_x11_session(display, std::getenv("WAYLAND_DISPLAY")); !session)
    return std::move(session).failure();
  return std::make_unique<X11OutputSource>(display);
}

X11OutputSource::X11OutputSource(std::string display) : display_(std::move(display)) {}

zembrik::Result<std::unique_ptr<OutputCapture>> X11OutputSource::open_output(std::uint32_t output_index) {
  auto opened = open_x11_output(output_index);
  if (!opened) return std::move(opened).failure();
  return std::unique_ptr<OutputCapture>(std::move(opened).value());
}

zembrik::Result<std::unique_ptr<X11OutputCapture>> X11OutputSource::open_x11_output(std::uint32_t output_index) {
  auto connected = platform::X11Connection::open(display_);
  if (!connected) return Error{"cannot connect to the X server at " + display_, ErrorKind::unavailable};
  auto o = std::make_unique<X11Output>(std::move(connected).value());
  o->output_index = output_index;
  const xcb_setup_t* setup = xcb_get_setup(o->c);
  const xcb_screen_t* screen = &o->x11.screen();
  o->root = screen->root;
  if (!screen_is_bgrx(setup, screen))
    return Error{"the screen's pixels are not 32-bit blue, green, red", ErrorKind::not_found};

  if (!o->x11.extension(&xcb_shm_id)) return Error{"the X server lacks the MIT-SHM extension", ErrorKind::not_found};
  if (auto v = answer_of<xcb_shm_query_version_reply_t>(o->x11, xcb_shm_query_version(o->c).sequence, "MIT-SHM"); !v)
    return std::move(v).failure();
  if (o->x11.extension(&xcb_randr_id)) {
    auto v = answer_of<xcb_randr_query_version_reply_t>(o->x11, xcb_randr_query_version(o->c, 1, 5).sequence, "RANDR");
    if (!v) return std::move(v).failure();
    o->has_randr = true;
    o->randr_event = o->x11.extension(&xcb_randr_id)->first_event;
    o->has_monitors = v.value()->major_version > 1 || v.value()->minor_version >= 5;
  }
  if (o->x11.extension(&xcb_xfixes_id)) {
    auto v =
        answer_of<xcb_xfixes_query_version_reply_t>(o->x11, xcb_xfixes_query_version(o->c, 4, 0).sequence, "XFIXES");
    if (!v) return std::move(v).failure();
    o->has_xfixes = true;
    o->xfixes_event = o->x11.extension(&xcb_xfixes_id)->first_event;
    o->shape_changed = true;
  }
  if (o->has_xfixes && o->x11.extension(&xcb_damage_id)) {
    auto v =
        answer_of<xcb_damage_query_version_reply_t>(o->x11, xcb_damage_query_version(o->c, 1, 1).sequence, "DAMAGE");
    if (!v) return std::move(v).failure();
    o->has_damage = true;
    o->damage_event = o->x11.extension(&xcb_damage_id)->first_event;
  }

  if (auto read = o->read_geometry(); !read) return std::move(read).failure();
  o->captured = intersection(o->monitor, o->desktop);
  if (o->captured.empty())
    return Error{"output " + std::to_string(output_index) + " lies outside the screen", ErrorKind::not_found};
  o->picture_bytes = std::uint64_t{o->width()} * o->height() * 4;
  if (o->width() > kLongestSide || o->height() > kLongestSide || o->picture_bytes > kLargestPicture)
    return Error{"output " + std::to_string(output_index) + " is larger than the capture takes", ErrorKind::not_found};

  if (auto attached = o->attach_segment(); !attached) return std::move(attached).failure();
  if (auto watching = o->watch(); !watching) return std::move(watching).failure();
  return std::make_unique<X11OutputCapture>(std::move(o));
}

}  // namespace quenlo::cap
