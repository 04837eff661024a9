#include "x11_desktop.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/render.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace quenlo::cap::testing {

namespace {

using platform::XcbReply;

// Runs xrandr with the arguments on the test's display; whether it ended well.
bool run_xrandr(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{"xrandr"};
  for (const auto& a : arguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xrandr", nullptr, nullptr, const_cast<char* const*>(argv.data()), environ) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

xcb_render_pictformat_t argb32_format(xcb_connection_t* c) {
  XcbReply formats(xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
  if (!formats) return 0;
  for (auto f = xcb_render_query_pict_formats_formats_iterator(formats.get()); f.rem;
       xcb_render_pictforminfo_next(&f)) {
    const xcb_render_directformat_t& d = f.data->direct;
    if (f.data->type == XCB_RENDER_PICT_TYPE_DIRECT && f.data->depth == 32 && d.alpha_mask == 0xff &&
        d.alpha_shift == 24 && d.red_shift == 16 && d.green_shift == 8 && d.blue_shift == 0)
      return f.data->id;
  }
  return 0;
}

}  // namespace

std::uint32_t pattern_pixel(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t r = (x * 7 + y * 13) & 0xff;
  const std::uint32_t g = y & 0xff;
  const std::uint32_t b = (x ^ (y >> 2)) & 0xff;
  return r << 16 | g << 8 | b;
}

X11Desktop::X11Desktop() {
  auto connected = platform::X11Connection::open();
  if (!connected) return;
  x11_ = std::move(connected).value();
  c_ = x11_->get();
  root_ = x11_->root();
}

X11Desktop::~X11Desktop() = default;

bool X11Desktop::connected() const { return x11_ && !x11_->broken(); }

std::uint16_t X11Desktop::width() const {
  XcbReply g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
  return g ? g->width : 0;
}

std::uint16_t X11Desktop::height() const {
  XcbReply g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
  return g ? g->height : 0;
}

void X11Desktop::show_pattern() {
  const std::uint16_t w = width();
  const std::uint16_t h = height();
  if (!window_) {
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      x11_->screen().root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, window_);
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, window_, 0, nullptr);
  }
  // Strips small enough for any request length.
  const std::uint16_t strip = static_cast<std::uint16_t>(std::max(1, 32768 / std::max<int>(w, 1)));
  std::vector<std::uint32_t> pixels;
  for (std::uint16_t top = 0; top < h; top = static_cast<std::uint16_t>(top + strip)) {
    const std::uint16_t rows = std::min<std::uint16_t>(strip, static_cast<std::uint16_t>(h - top));
    pixels.assign(std::size_t{w} * rows, 0);
    for (std::uint16_t y = 0; y < rows; ++y)
      for (std::uint16_t x = 0; x < w; ++x) pixels[std::size_t{y} * w + x] = pattern_pixel(x, top + y);
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, w, rows, 0, static_cast<std::int16_t>(top), 0, 24,
                  static_cast<std::uint32_t>(pixels.size() * 4), reinterpret_cast<const std::uint8_t*>(pixels.data()));
  }
  warp_pointer(static_cast<std::int16_t>(w / 2), static_cast<std::int16_t>(h / 2));
  sync();
}

void X11Desktop::fill(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h, std::uint32_t rgb) {
  xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &rgb);
  const xcb_rectangle_t rect{x, y, w, h};
  xcb_poly_fill_rectangle(c_, window_, gc_, 1, &rect);
  sync();
}

void X11Desktop::warp_pointer(std::int16_t x, std::int16_t y) {
  xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, x, y);
  sync();
}

void X11Desktop::set_core_cursor(std::uint16_t w, std::uint16_t h, const std::vector<bool>& source,
                                 const std::vector<bool>& mask, std::uint32_t foreground, std::uint32_t background,
                                 std::uint16_t hot_x, std::uint16_t hot_y) {
  const auto bitmap = [&](const std::vector<bool>& bits) {
    const xcb_pixmap_t pixmap = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 1, pixmap, root_, w, h);
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    const std::uint32_t zero = 0;
    xcb_create_gc(c_, gc, pixmap, XCB_GC_FOREGROUND, &zero);
    const xcb_rectangle_t all{0, 0, w, h};
    xcb_poly_fill_rectangle(c_, pixmap, gc, 1, &all);
    std::vector<xcb_point_t> points;
    for (std::uint16_t y = 0; y < h; ++y)
      for (std::uint16_t x = 0; x < w; ++x)
        if (bits[std::size_t{y} * w + x])
          points.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
    const std::uint32_t one = 1;
    xcb_change_gc(c_, gc, XCB_GC_FOREGROUND, &one);
    if (!points.empty())
      xcb_poly_point(c_, XCB_COORD_MODE_ORIGIN, pixmap, gc, static_cast<std::uint32_t>(points.size()), points.data());
    xcb_free_gc(c_, gc);
    return pixmap;
  };
  const xcb_pixmap_t source_pixmap = bitmap(source);
  const xcb_pixmap_t mask_pixmap = bitmap(mask);
  const auto wide = [](std::uint32_t rgb, int shift) {
    return static_cast<std::uint16_t>(((rgb >> shift) & 0xff) * 257);
  };
  const xcb_cursor_t cursor = xcb_generate_id(c_);
  xcb_create_cursor(c_, cursor, source_pixmap, mask_pixmap, wide(foreground, 16), wide(foreground, 8),
                    wide(foreground, 0), wide(background, 16), wide(background, 8), wide(background, 0), hot_x, hot_y);
  xcb_change_window_attributes(c_, window_, XCB_CW_CURSOR, &cursor);
  xcb_free_cursor(c_, cursor);
  xcb_free_pixmap(c_, source_pixmap);
  xcb_free_pixmap(c_, mask_pixmap);
  sync();
}

void X11Desktop::set_argb_cursor(std::uint16_t w, std::uint16_t h, const std::vector<std::uint32_t>& argb,
                                 std::uint16_t hot_x, std::uint16_t hot_y) {
  const xcb_pixmap_t pixmap = xcb_generate_id(c_);
  xcb_create_pixmap(c_, 32, pixmap, root_, w, h);
  const xcb_gcontext_t gc = xcb_generate_id(c_);
  xcb_create_gc(c_, gc, pixmap, 0, nullptr);
  const std::uint16_t strip = static_cast<std::uint16_t>(std::max(1, 32768 / std::max<int>(w, 1)));
  for (std::uint16_t top = 0; top < h; top = static_cast<std::uint16_t>(top + strip)) {
    const std::uint16_t rows = std::min<std::uint16_t>(strip, static_cast<std::uint16_t>(h - top));
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, w, rows, 0, static_cast<std::int16_t>(top), 0, 32,
                  std::uint32_t{w} * rows * 4,
                  reinterpret_cast<const std::uint8_t*>(argb.data() + std::size_t{top} * w));
  }
  const xcb_render_picture_t picture = xcb_generate_id(c_);
  xcb_render_create_picture(c_, picture, pixmap, argb32_format(c_), 0, nullptr);
  const xcb_cursor_t cursor = xcb_generate_id(c_);
  xcb_render_create_cursor(c_, cursor, picture, hot_x, hot_y);
  xcb_change_window_attributes(c_, window_, XCB_CW_CURSOR, &cursor);
  xcb_free_cursor(c_, cursor);
  xcb_render_free_picture(c_, picture);
  xcb_free_gc(c_, gc);
  xcb_free_pixmap(c_, pixmap);
  sync();
}

bool X11Desktop::set_screen_size(std::uint16_t w, std::uint16_t h) {
  // xrandr switches off an output that the new size cannot hold (and says
  // so on standard error) before it resizes the screen.
  run_xrandr({"--fb", std::to_string(w) + "x" + std::to_string(h)});
  return width() == w && height() == h;
}

bool X11Desktop::set_monitor(const std::string& name, std::int16_t x, std::int16_t y, std::uint16_t w,
                             std::uint16_t h) {
  // w/mmw x h/mmh + x + y, at one pixel per millimetre.
  const std::string geometry = std::to_string(w) + "/" + std::to_string(w) + "x" + std::to_string(h) + "/" +
                               std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
  return run_xrandr({"--setmonitor", name, geometry, "none"});
}

void X11Desktop::delete_monitor(const std::string& name) { run_xrandr({"--delmonitor", name}); }

void X11Desktop::sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

}  // namespace quenlo::cap::testing
