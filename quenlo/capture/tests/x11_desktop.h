// A second client of the test's X server that paints, moves the pointer,
// sets cursors and changes the screen the way a user or another program would.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11_connection.h"

namespace quenlo::cap::testing {

class X11Desktop {
 public:
  X11Desktop();
  ~X11Desktop();
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  bool connected() const;
  xcb_connection_t* connection() const { return c_; }
  xcb_window_t root() const { return root_; }
  std::uint16_t width() const;
  std::uint16_t height() const;

  // A window over the whole screen showing pattern_pixel; the pointer in it.
  void show_pattern();
  // A filled rectangle in the pattern window.
  void fill(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h, std::uint32_t rgb);
  void warp_pointer(std::int16_t x, std::int16_t y);

  // Cursors of the pattern window. A two-colour core cursor: `source` and
  // `mask` give one bit per pixel, rows top to bottom; foreground and
  // background as 0xRRGGBB.
  void set_core_cursor(std::uint16_t w, std::uint16_t h, const std::vector<bool>& source, const std::vector<bool>& mask,
                       std::uint32_t foreground, std::uint32_t background, std::uint16_t hot_x, std::uint16_t hot_y);
  // An ARGB cursor, premultiplied 0xAARRGGBB pixels.
  void set_argb_cursor(std::uint16_t w, std::uint16_t h, const std::vector<std::uint32_t>& argb, std::uint16_t hot_x,
                       std::uint16_t hot_y);

  // The screen's size through xrandr; false when it did not take.
  bool set_screen_size(std::uint16_t w, std::uint16_t h);
  // A RandR monitor of that name and rectangle (through xrandr), and its removal.
  bool set_monitor(const std::string& name, std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h);
  void delete_monitor(const std::string& name);

  // Waits until the server has handled everything sent.
  void sync();

 private:
  std::optional<platform::X11Connection> x11_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
};

// The pattern's colour at a pixel, 0xRRGGBB.
std::uint32_t pattern_pixel(std::uint32_t x, std::uint32_t y);

}  // namespace quenlo::cap::testing
