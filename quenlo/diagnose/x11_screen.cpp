#include "diagnose/x11_screen.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "platform/x11_connection.h"

namespace quenlo::diagnose {

struct X11Screen::Connection {
  explicit Connection(platform::X11Connection connection)
      : x11(std::move(connection)), c(x11.get()), screen(&x11.screen()) {}

  platform::X11Connection x11;
  xcb_connection_t* c;
  const xcb_screen_t* screen;
  xcb_gcontext_t gc = 0;
};

namespace {

// The largest root picture read: 8192 × 8192 pixels.
constexpr std::uint64_t kMaxRootPixels = 8192ull * 8192ull;

std::uint32_t bits_of(std::uint32_t mask) {
  std::uint32_t shift = 0;
  while (mask != 0 && (mask & 1u) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

zembrik::Result<std::unique_ptr<X11Screen>> X11Screen::open() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return zembrik::Error{"DISPLAY is not set", zembrik::ErrorKind::unavailable};
  auto connected = platform::X11Connection::open(display);
  if (!connected)
    return zembrik::Error{connected.kind() == zembrik::ErrorKind::not_found
                              ? std::string("X display without a screen")
                              : std::string("cannot connect to X display ") + display,
                          zembrik::ErrorKind::unavailable};
  auto connection = std::make_unique<Connection>(std::move(connected).value());
  connection->gc = xcb_generate_id(connection->c);
  // Drawn over the windows on the root too, as a painting on the screen is.
  const std::uint32_t values[] = {0, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS};
  xcb_create_gc(connection->c, connection->gc, connection->screen->root, XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE,
                values);
  return std::unique_ptr<X11Screen>(new X11Screen(std::move(connection), display));
}

X11Screen::X11Screen(std::unique_ptr<Connection> connection, std::string display)
    : connection_(std::move(connection)), display_(std::move(display)) {}

X11Screen::~X11Screen() = default;

std::uint32_t X11Screen::width() const { return connection_->screen->width_in_pixels; }
std::uint32_t X11Screen::height() const { return connection_->screen->height_in_pixels; }
std::uint32_t X11Screen::depth() const { return connection_->screen->root_depth; }

std::string X11Screen::vendor() const {
  const xcb_setup_t* setup = xcb_get_setup(connection_->c);
  return std::string(xcb_setup_vendor(setup), static_cast<std::size_t>(xcb_setup_vendor_length(setup)));
}

zembrik::Result<ScreenPixels> X11Screen::read_root() {
  xcb_connection_t* c = connection_->c;
  const xcb_screen_t* screen = connection_->screen;
  ScreenPixels pixels{width(), height(), {}};
  if (std::uint64_t{pixels.width} * pixels.height > kMaxRootPixels)
    return zembrik::Error{"screen larger than the reference reads", zembrik::ErrorKind::invalid_data};
  xcb_visualtype_t* visual = nullptr;
  for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem && !visual; xcb_depth_next(&depths))
    for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == screen->root_visual) visual = v.data;
  if (!visual) return zembrik::Error{"root visual not found", zembrik::ErrorKind::invalid_data};
  xcb_generic_error_t* error = nullptr;
  xcb_get_image_reply_t* reply = xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, static_cast<std::uint16_t>(pixels.width),
                    static_cast<std::uint16_t>(pixels.height), ~0u),
      &error);
  if (!reply) {
    const int code = error ? error->error_code : 0;
    std::free(error);
    return zembrik::Error{"GetImage of the root window failed (X error " + std::to_string(code) + ")",
                          zembrik::ErrorKind::refused};
  }
  const std::uint8_t* data = xcb_get_image_data(reply);
  const std::size_t length = static_cast<std::size_t>(xcb_get_image_data_length(reply));
  const std::size_t needed = std::size_t{pixels.width} * pixels.height * 4;
  if (reply->depth < 24 || length < needed) {
    std::free(reply);
    return zembrik::Error{"root picture is not 32 bits a pixel", zembrik::ErrorKind::invalid_data};
  }
  const std::uint32_t shifts[] = {bits_of(visual->red_mask), bits_of(visual->green_mask), bits_of(visual->blue_mask)};
  pixels.rgb.resize(std::size_t{pixels.width} * pixels.height);
  for (std::size_t i = 0; i < pixels.rgb.size(); ++i) {
    std::uint32_t value;
    std::memcpy(&value, data + i * 4, 4);
    pixels.rgb[i] = (((value & visual->red_mask) >> shifts[0]) << 16) |
                    (((value & visual->green_mask) >> shifts[1]) << 8) | ((value & visual->blue_mask) >> shifts[2]);
  }
  std::free(reply);
  return pixels;
}

void X11Screen::fill(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::uint32_t rgb) {
  xcb_connection_t* c = connection_->c;
  const std::uint32_t colour = rgb & 0xFFFFFF;
  xcb_change_gc(c, connection_->gc, XCB_GC_FOREGROUND, &colour);
  const xcb_rectangle_t rectangle{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                                  static_cast<std::uint16_t>(right - left), static_cast<std::uint16_t>(bottom - top)};
  xcb_poly_fill_rectangle(c, connection_->screen->root, connection_->gc, 1, &rectangle);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

bool X11Screen::has_extension(const std::string& name) {
  xcb_connection_t* c = connection_->c;
  xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
      c, xcb_query_extension(c, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
  const bool present = reply && reply->present;
  std::free(reply);
  return present;
}

}  // namespace quenlo::diagnose
