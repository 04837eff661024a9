#include "platform/desktop_windows.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "platform/x11_connection.h"

namespace platform {

namespace {

constexpr int kFrameDepth = 2;  // a window manager's frame holds the client one level down

// X ids have 32 bits; a wider id names no X window and becomes None, on which
// every request fails as on a window that has gone.
xcb_window_t x_window(WindowId window) {
  return std::in_range<xcb_window_t>(window) ? static_cast<xcb_window_t>(window) : xcb_window_t{XCB_WINDOW_NONE};
}

}  // namespace

struct DesktopWindows::Connection {
  explicit Connection(X11Connection connection) : x11(std::move(connection)), xcb(x11.get()) {}

  X11Connection x11;
  xcb_connection_t* xcb;
  xcb_window_t root = 0;
  std::uint16_t width = 0, height = 0;
  xcb_atom_t net_wm_pid = 0, net_wm_name = 0, utf8 = 0, net_wm_state = 0, fullscreen = 0, max_vert = 0, max_horz = 0,
             work_area = 0, wm_check = 0, move_resize = 0;
  xcb_atom_t atom(const char* name) {
    XcbReply reply(xcb_intern_atom_reply(
        xcb, xcb_intern_atom(xcb, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  std::string property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t longs = 256) {
    XcbReply reply(xcb_get_property_reply(xcb, xcb_get_property(xcb, 0, window, name, type, 0, longs), nullptr));
    if (!reply || reply->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       xcb_get_property_value_length(reply.get()));
  }

  std::optional<std::uint32_t> cardinal(xcb_window_t window, xcb_atom_t name) {
    XcbReply reply(xcb_get_property_reply(xcb, xcb_get_property(xcb, 0, window, name, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  }

  std::vector<xcb_window_t> children(xcb_window_t window) {
    XcbReply reply(xcb_query_tree_reply(xcb, xcb_query_tree(xcb, window), nullptr));
    if (!reply) return {};
    const xcb_window_t* first = xcb_query_tree_children(reply.get());
    return {first, first + xcb_query_tree_children_length(reply.get())};
  }

  bool matches(xcb_window_t window, int pid, std::string_view prefix, std::string_view window_class) {
    const auto owner = cardinal(window, net_wm_pid);
    if (!owner || static_cast<int>(*owner) != pid) return false;
    // WM_CLASS holds the instance and the class, each ended by a NUL.
    const std::string classes = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    const auto split = classes.find('\0');
    const std::string_view class_name =
        split == std::string::npos ? std::string_view{} : std::string_view(classes).substr(split + 1);
    if (class_name.substr(0, class_name.find('\0')) != window_class) return false;
    std::string title = property(window, net_wm_name, utf8);
    if (title.empty()) title = property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    return title.starts_with(prefix);
  }

  std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t longs) {
    XcbReply reply(xcb_get_property_reply(xcb, xcb_get_property(xcb, 0, window, name, type, 0, longs), nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* first = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {first, first + xcb_get_property_value_length(reply.get()) / 4};
  }

  bool has_state(xcb_window_t window, xcb_atom_t state) {
    const auto atoms = cardinals(window, net_wm_state, XCB_ATOM_ATOM, 64);
    return std::find(atoms.begin(), atoms.end(), state) != atoms.end();
  }

  // A client message to the window manager about `window`.
  void tell_manager(xcb_window_t window, xcb_atom_t type, std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(xcb, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(xcb);
  }

  // _NET_WM_STATE_ADD or _REMOVE of one or two states, from a normal application.
  void set_state(xcb_window_t window, bool on, xcb_atom_t first, xcb_atom_t second = 0) {
    tell_manager(window, net_wm_state, {on ? 1u : 0u, first, second, 1, 0});
  }

  bool manager_runs() { return !cardinals(root, wm_check, XCB_ATOM_WINDOW, 1).empty(); }

  void flush() { xcb_flush(xcb); }
};

Result<std::unique_ptr<DesktopWindows>> DesktopWindows::open() {
  auto connected = X11Connection::open();
  if (!connected)
    return Error{connected.kind() == ErrorKind::not_found ? "the X server has no such screen"
                                                          : "cannot connect to the X server (DISPLAY)"};
  auto c = std::make_unique<Connection>(std::move(connected).value());
  const xcb_screen_t& screen = c->x11.screen();
  c->root = screen.root;
  c->width = screen.width_in_pixels;
  c->height = screen.height_in_pixels;
  if (!c->x11.extension(&xcb_shape_id)) return Error{"the X server lacks the Shape extension"};
  c->net_wm_pid = c->atom("_NET_WM_PID");
  c->net_wm_name = c->atom("_NET_WM_NAME");
  c->utf8 = c->atom("UTF8_STRING");
  c->net_wm_state = c->atom("_NET_WM_STATE");
  c->fullscreen = c->atom("_NET_WM_STATE_FULLSCREEN");
  c->max_vert = c->atom("_NET_WM_STATE_MAXIMIZED_VERT");
  c->max_horz = c->atom("_NET_WM_STATE_MAXIMIZED_HORZ");
  c->work_area = c->atom("_NET_WORKAREA");
  c->wm_check = c->atom("_NET_SUPPORTING_WM_CHECK");
  c->move_resize = c->atom("_NET_MOVERESIZE_WINDOW");
  return std::unique_ptr<DesktopWindows>(new DesktopWindows(std::move(c)));
}

DesktopWindows::DesktopWindows(std::unique_ptr<Connection> connection) : c_(std::move(connection)) {}
DesktopWindows::~DesktopWindows() = default;

std::optional<WindowId> DesktopWindows::find_client_window(int pid, std::string_view prefix,
                                                          std::string_view window_class, WindowId host) {
  for (const xcb_window_t window : c_->children(x_window(host)))
    if (c_->matches(window, pid, prefix, window_class)) return window;
  std::vector<xcb_window_t> level = c_->children(c_->root);
  for (int depth = 0; depth < kFrameDepth && !level.empty(); ++depth) {
    std::vector<xcb_window_t> next;
    for (const xcb_window_t window : level) {
      if (c_->matches(window, pid, prefix, window_class)) return window;
      if (depth + 1 < kFrameDepth) {
        const auto inner = c_->children(window);
        next.insert(next.end(), inner.begin(), inner.end());
      }
    }
    level = std::move(next);
  }
  return std::nullopt;
}

bool DesktopWindows::exists(WindowId window) {
  XcbReply reply(
      xcb_get_window_attributes_reply(c_->xcb, xcb_get_window_attributes(c_->xcb, x_window(window)), nullptr));
  return static_cast<bool>(reply);
}

bool DesktopWindows::viewable(WindowId window) {
  XcbReply reply(
      xcb_get_window_attributes_reply(c_->xcb, xcb_get_window_attributes(c_->xcb, x_window(window)), nullptr));
  return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<WindowId> DesktopWindows::parent_of(WindowId window) {
  XcbReply reply(xcb_query_tree_reply(c_->xcb, xcb_query_tree(c_->xcb, x_window(window)), nullptr));
  if (!reply) return std::nullopt;
  return reply->parent;
}

std::optional<Rect> DesktopWindows::geometry(WindowId window) {
  XcbReply reply(xcb_get_geometry_reply(c_->xcb, xcb_get_geometry(c_->xcb, x_window(window)), nullptr));
  if (!reply) return std::nullopt;
  return Rect{reply->x, reply->y, reply->width, reply->height};
}

void DesktopWindows::embed(WindowId window, WindowId parent, Rect pane, bool hidden) {
  xcb_reparent_window(c_->xcb, x_window(window), x_window(parent), static_cast<std::int16_t>(pane.x),
                      static_cast<std::int16_t>(pane.y));
  // A mapped window comes back mapped from its reparenting.
  if (hidden) {
    xcb_unmap_window(c_->xcb, x_window(window));
    move(window, pane);
  } else {
    place(window, pane);
  }
}

namespace {

void configure(xcb_connection_t* c, xcb_window_t window, Rect pane, bool raise) {
  const std::uint32_t values[] = {static_cast<std::uint32_t>(pane.x), static_cast<std::uint32_t>(pane.y),
                                  static_cast<std::uint32_t>(std::max(pane.w, 1)),
                                  static_cast<std::uint32_t>(std::max(pane.h, 1)), XCB_STACK_MODE_ABOVE};
  xcb_configure_window(c, window,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT |
                           (raise ? XCB_CONFIG_WINDOW_STACK_MODE : 0),
                       values);
}

}  // namespace

void DesktopWindows::place(WindowId window, Rect pane) {
  configure(c_->xcb, x_window(window), pane, true);
  xcb_map_window(c_->xcb, x_window(window));
  c_->flush();
}

void DesktopWindows::move(WindowId window, Rect pane) {
  configure(c_->xcb, x_window(window), pane, false);
  c_->flush();
}

void DesktopWindows::show(WindowId window) {
  xcb_map_window(c_->xcb, x_window(window));
  c_->flush();
}

void DesktopWindows::hide(WindowId window) {
  xcb_unmap_window(c_->xcb, x_window(window));
  c_->flush();
}

void DesktopWindows::set_cuts(WindowId window, std::int32_t w, std::int32_t h, const std::vector<Rect>& cuts) {
  const xcb_rectangle_t whole{0, 0, static_cast<std::uint16_t>(std::clamp(w, 1, 0xFFFF)),
                              static_cast<std::uint16_t>(std::clamp(h, 1, 0xFFFF))};
  std::vector<xcb_rectangle_t> holes;
  for (const Rect& r : cuts)
    holes.push_back({static_cast<std::int16_t>(std::clamp(r.x, 0, 0x7FFF)), static_cast<std::int16_t>(std::clamp(r.y, 0, 0x7FFF)),
                     static_cast<std::uint16_t>(std::clamp(r.w, 1, 0xFFFF)),
                     static_cast<std::uint16_t>(std::clamp(r.h, 1, 0xFFFF))});
  for (const xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT}) {
    xcb_shape_rectangles(c_->xcb, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, x_window(window), 0, 0, 1,
                         &whole);
    xcb_shape_rectangles(c_->xcb, XCB_SHAPE_SO_SUBTRACT, kind, XCB_CLIP_ORDERING_UNSORTED, x_window(window), 0, 0,
                         static_cast<std::uint32_t>(holes.size()), holes.data());
  }
  c_->flush();
}

void DesktopWindows::clear_cuts(WindowId window) {
  for (const xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT})
    xcb_shape_mask(c_->xcb, XCB_SHAPE_SO_SET, kind, x_window(window), 0, 0, XCB_PIXMAP_NONE);
  c_->flush();
}

bool DesktopWindows::has_cuts(WindowId window) {
  XcbReply reply(xcb_shape_query_extents_reply(c_->xcb, xcb_shape_query_extents(c_->xcb, x_window(window)), nullptr));
  return reply && reply->bounding_shaped;
}

Status DesktopWindows::focus(WindowId window) {
  XcbReply error(xcb_request_check(
      c_->xcb, xcb_set_input_focus_checked(c_->xcb, XCB_INPUT_FOCUS_PARENT, x_window(window), XCB_CURRENT_TIME)));
  if (error) return Error{"X error " + std::to_string(error->error_code)};
  return {};
}

std::optional<WindowId> DesktopWindows::focused() {
  XcbReply reply(xcb_get_input_focus_reply(c_->xcb, xcb_get_input_focus(c_->xcb), nullptr));
  if (!reply) return std::nullopt;
  return reply->focus;
}

void DesktopWindows::set_fullscreen(WindowId window, bool on) { c_->set_state(x_window(window), on, c_->fullscreen); }

std::optional<bool> DesktopWindows::is_fullscreen(WindowId window) {
  if (!exists(window)) return std::nullopt;
  return c_->has_state(x_window(window), c_->fullscreen);
}

void DesktopWindows::set_maximised(WindowId window, bool on) {
  c_->set_state(x_window(window), on, c_->max_vert, c_->max_horz);
}

std::optional<bool> DesktopWindows::is_maximised(WindowId window) {
  if (!exists(window)) return std::nullopt;
  return c_->has_state(x_window(window), c_->max_vert) && c_->has_state(x_window(window), c_->max_horz);
}

Rect DesktopWindows::screen() { return {0, 0, c_->width, c_->height}; }

Rect DesktopWindows::work_area() {
  const auto area = c_->cardinals(c_->root, c_->work_area, XCB_ATOM_CARDINAL, 4);
  if (area.size() < 4) return screen();
  return {static_cast<std::int32_t>(area[0]), static_cast<std::int32_t>(area[1]), static_cast<std::int32_t>(area[2]),
          static_cast<std::int32_t>(area[3])};
}

std::optional<Rect> DesktopWindows::frame_on_screen(WindowId window) {
  for (int depth = 0; depth < 32; ++depth) {
    const auto parent = parent_of(window);
    if (!parent) return std::nullopt;
    if (*parent == c_->root) return on_screen(window);
    window = *parent;
  }
  return std::nullopt;
}

void DesktopWindows::move_resize(WindowId window, Rect r) {
  const auto w = static_cast<std::uint32_t>(std::max(r.w, 1));
  const auto h = static_cast<std::uint32_t>(std::max(r.h, 1));
  if (c_->manager_runs()) {
    // Static gravity: the position is the client area's own; x, y, width and
    // height given; from a normal application.
    constexpr std::uint32_t kStaticGravity = 10;
    c_->tell_manager(
        x_window(window), c_->move_resize,
        {kStaticGravity | 0xF00u | (1u << 12), static_cast<std::uint32_t>(r.x), static_cast<std::uint32_t>(r.y), w, h});
    return;
  }
  const std::uint32_t values[] = {static_cast<std::uint32_t>(r.x), static_cast<std::uint32_t>(r.y), w, h};
  xcb_configure_window(c_->xcb, x_window(window),
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  c_->flush();
}

void DesktopWindows::redraw(WindowId window) {
  std::vector<xcb_window_t> pending{x_window(window)};
  for (std::size_t i = 0; i < pending.size() && i < 256; ++i) {
    xcb_clear_area(c_->xcb, 1, pending[i], 0, 0, 0, 0);
    const auto inner = c_->children(pending[i]);
    pending.insert(pending.end(), inner.begin(), inner.end());
  }
  c_->flush();
}

std::optional<Rect> DesktopWindows::on_screen(WindowId window) {
  const auto size = geometry(window);
  if (!size) return std::nullopt;
  XcbReply reply(xcb_translate_coordinates_reply(
      c_->xcb, xcb_translate_coordinates(c_->xcb, x_window(window), c_->root, 0, 0), nullptr));
  if (!reply) return std::nullopt;
  return Rect{reply->dst_x, reply->dst_y, size->w, size->h};
}

std::optional<WindowId> DesktopWindows::window_at(std::int32_t x, std::int32_t y) {
  xcb_window_t at = c_->root;
  for (int depth = 0; depth < 32; ++depth) {
    XcbReply reply(xcb_translate_coordinates_reply(
        c_->xcb, xcb_translate_coordinates(c_->xcb, c_->root, at, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)),
        nullptr));
    if (!reply || reply->child == XCB_WINDOW_NONE) break;
    at = reply->child;
  }
  if (at == c_->root) return std::nullopt;
  return at;
}

bool DesktopWindows::is_descendant(WindowId window, WindowId ancestor) {
  for (int depth = 0; depth < 32 && window != XCB_WINDOW_NONE; ++depth) {
    if (window == ancestor) return true;
    const auto parent = parent_of(window);
    if (!parent) return false;
    window = *parent;
  }
  return false;
}

std::optional<std::uint32_t> DesktopWindows::cardinal(WindowId window, std::string_view property) {
  const std::string name(property);
  const xcb_atom_t atom = c_->atom(name.c_str());
  if (atom == XCB_ATOM_NONE) return std::nullopt;
  return c_->cardinal(x_window(window), atom);
}

bool DesktopWindows::send_message(WindowId window, std::string_view type, std::uint32_t message, std::uint32_t value) {
  const std::string name(type);
  const xcb_atom_t atom = c_->atom(name.c_str());
  if (atom == XCB_ATOM_NONE) return false;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = x_window(window);
  event.type = atom;
  event.data.data32[0] = message;
  event.data.data32[1] = value;
  XcbReply error(
      xcb_request_check(c_->xcb, xcb_send_event_checked(c_->xcb, 0, x_window(window), XCB_EVENT_MASK_NO_EVENT,
                                                        reinterpret_cast<const char*>(&event))));
  return !error;
}

}  // namespace platform
