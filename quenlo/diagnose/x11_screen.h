// A plain client of the X display beside the capture: reads the root window's
// pixels as a reference, paints rectangles on it as a source of motion, and
// lists what the server offers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace quenlo::diagnose {

struct ScreenPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB, rows without padding
};

class X11Screen {
 public:
  // The display that DISPLAY names.
  static zembrik::Result<std::unique_ptr<X11Screen>> open();
  ~X11Screen();
  X11Screen(const X11Screen&) = delete;
  X11Screen& operator=(const X11Screen&) = delete;

  std::uint32_t width() const;
  std::uint32_t height() const;
  std::string display_name() const { return display_; }
  std::string vendor() const;
  std::uint32_t depth() const;

  // The root window's pixels (the server's own picture of the screen).
  zembrik::Result<ScreenPixels> read_root();
  // Fills a rectangle of the root window and waits until the server drew it.
  void fill(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::uint32_t rgb);
  // Whether the server offers the extension of that name.
  bool has_extension(const std::string& name);

 private:
  struct Connection;
  X11Screen(std::unique_ptr<Connection> connection, std::string display);
  std::unique_ptr<Connection> connection_;
  std::string display_;
};

}  // namespace quenlo::diagnose
