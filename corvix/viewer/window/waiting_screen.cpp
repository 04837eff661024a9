#include "window/waiting_screen.h"

#include "present/text_picture.h"

namespace corvix::viewer {

void WaitingScreen::show(std::string text, std::pair<std::uint32_t, std::uint32_t> size, double dpi_scale,
                         Presenter* presenter, X11Window& window) {
  if (!reading_.empty()) text += "\n\n" + reading_;
  if (text == shown_ && !stale_) return;
  const TextPicture picture = render_text_picture(text, size.first, size.second, dpi_scale);
  if (picture.pixels.empty()) return;
  const bool shown = presenter ? presenter->show_overlay(picture) : (window.put_image(picture), true);
  if (!shown) return;
  shown_ = std::move(text);
  stale_ = false;
}

}  // namespace corvix::viewer
