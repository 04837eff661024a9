// What the X server says about windows, over a connection of the test's own:
// the tree, titles, geometry, window-manager states and pixels.
#pragma once

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11_connection.h"

namespace corvix::testing {

using platform::XcbReply;

class XView {
 public:
  explicit XView(const char* display)
      : connection_(platform::X11Connection::open(display ? display : "")),
        xcb_(connection_ ? connection_.value().get() : nullptr) {}
  bool ok() const { return connection_.ok(); }
  xcb_connection_t* get() const { return xcb_; }
  const xcb_screen_t* screen() const { return &connection_.value().screen(); }

  std::vector<xcb_window_t> children(xcb_window_t window) const {
    XcbReply tree(xcb_query_tree_reply(xcb_, xcb_query_tree(xcb_, window), nullptr));
    if (!tree) return {};
    const xcb_window_t* first = xcb_query_tree_children(tree.get());
    return {first, first + xcb_query_tree_children_length(tree.get())};
  }
  std::string title(xcb_window_t window) const {
    XcbReply reply(xcb_get_property_reply(
        xcb_, xcb_get_property(xcb_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr));
    if (!reply) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  }
  std::optional<std::array<int, 4>> geometry(xcb_window_t window) const {
    XcbReply g(xcb_get_geometry_reply(xcb_, xcb_get_geometry(xcb_, window), nullptr));
    if (!g) return std::nullopt;
    return std::array<int, 4>{g->x, g->y, g->width, g->height};
  }
  bool viewable(xcb_window_t window) const {
    XcbReply a(xcb_get_window_attributes_reply(xcb_, xcb_get_window_attributes(xcb_, window), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  }
  // The window's bounding shape as rectangles; none when it is not shaped.
  std::optional<std::vector<xcb_rectangle_t>> shape(xcb_window_t window) const {
    XcbReply extents(xcb_shape_query_extents_reply(xcb_, xcb_shape_query_extents(xcb_, window), nullptr));
    if (!extents || !extents->bounding_shaped) return std::nullopt;
    XcbReply r(xcb_shape_get_rectangles_reply(xcb_, xcb_shape_get_rectangles(xcb_, window, XCB_SHAPE_SK_BOUNDING), nullptr));
    if (!r) return std::nullopt;
    const xcb_rectangle_t* first = xcb_shape_get_rectangles_rectangles(r.get());
    return std::vector<xcb_rectangle_t>(first, first + xcb_shape_get_rectangles_rectangles_length(r.get()));
  }
  bool has_state(xcb_window_t window, const char* state) const {
    XcbReply atom(xcb_intern_atom_reply(
        xcb_, xcb_intern_atom(xcb_, 1, static_cast<std::uint16_t>(std::strlen(state)), state), nullptr));
    XcbReply name(xcb_intern_atom_reply(xcb_, xcb_intern_atom(xcb_, 1, 13, "_NET_WM_STATE"), nullptr));
    if (!atom || !name) return false;
    XcbReply reply(xcb_get_property_reply(xcb_, xcb_get_property(xcb_, 0, window, name->atom, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!reply) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    return std::find(atoms, atoms + xcb_get_property_value_length(reply.get()) / 4, atom->atom) !=
           atoms + xcb_get_property_value_length(reply.get()) / 4;
  }
  // The window manager's top-level windows, bottom first (_NET_CLIENT_LIST_STACKING).
  std::vector<xcb_window_t> stacking() const {
    const char* name = "_NET_CLIENT_LIST_STACKING";
    XcbReply atom(xcb_intern_atom_reply(
        xcb_, xcb_intern_atom(xcb_, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    if (!atom) return {};
    XcbReply reply(xcb_get_property_reply(
        xcb_, xcb_get_property(xcb_, 0, screen()->root, atom->atom, XCB_ATOM_WINDOW, 0, 1024), nullptr));
    if (!reply) return {};
    const auto* first = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    return {first, first + xcb_get_property_value_length(reply.get()) / 4};
  }
  // Where the window lies on the screen and its size.
  std::array<int, 4> screen_rect(xcb_window_t window) const {
    const auto at = on_root(window);
    const auto size = geometry(window).value_or(std::array<int, 4>{});
    return {at[0], at[1], size[2], size[3]};
  }
  std::array<int, 2> on_root(xcb_window_t window) const {
    XcbReply t(xcb_translate_coordinates_reply(xcb_, xcb_translate_coordinates(xcb_, window, screen()->root, 0, 0), nullptr));
    return t ? std::array<int, 2>{t->dst_x, t->dst_y} : std::array<int, 2>{0, 0};
  }
  // Share of the pixels in a root rectangle that have this colour (0xRRGGBB).
  double share_of(std::uint32_t rgb, int x, int y, int w, int h) const {
    XcbReply image(xcb_get_image_reply(xcb_,
                                    xcb_get_image(xcb_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen()->root, static_cast<std::int16_t>(x),
                                                  static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                                                  static_cast<std::uint16_t>(h), ~0u),
                                    nullptr));
    if (!image || xcb_get_image_data_length(image.get()) < w * h * 4) return 0;
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.get()));
    std::size_t same = 0;
    for (int i = 0; i < w * h; ++i) {
      const std::uint32_t p = pixels[i] & 0xFFFFFF;
      const auto near = [](std::uint32_t a, std::uint32_t b, int shift) {
        return std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) < 40;
      };
      if (near(p, rgb, 16) && near(p, rgb, 8) && near(p, rgb, 0)) ++same;
    }
    return static_cast<double>(same) / (w * h);
  }

 private:
  zembrik::Result<platform::X11Connection> connection_;
  xcb_connection_t* xcb_;
};

}  // namespace corvix::testing
