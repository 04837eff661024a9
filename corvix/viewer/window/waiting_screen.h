// The waiting screen on the window until the first picture, or for good
// without a renderer: the overlay's text with the last periodic reading at
// its foot, drawn again only when it changed or the window was exposed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "present/presenter.h"
#include "window/x11_window.h"

namespace corvix::viewer {

class WaitingScreen {
 public:
  // Exposed or resized: the next show draws whatever the text.
  void mark_stale() { stale_ = true; }
  void set_reading(std::string reading) { reading_ = std::move(reading); }
  const std::string& reading() const { return reading_; }

  // Through the presenter when there is one, else straight into the window.
  void show(std::string text, std::pair<std::uint32_t, std::uint32_t> size, double dpi_scale, Presenter* presenter,
            X11Window& window);

 private:
  std::string reading_;
  std::string shown_;
  bool stale_ = true;
};

}  // namespace corvix::viewer
