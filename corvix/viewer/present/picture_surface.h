// What the presenter draws on: the window behind one of two paths. SDL with a
// streaming texture where the display has a real GPU renderer; where it has
// none (only SDL's software renderer, or OpenGL in software such as llvmpipe)
// the picture is converted on the CPU and put straight into the X11 window.
// Window thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/yuv_picture.h"
#include "present/text_picture.h"
#include "window/picture_fit.h"

namespace corvix::viewer {

// "<w>×<h>", a size in the presentation's log lines.
inline std::string size_text(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "×" + std::to_string(h); }

class PictureSurface {
 public:
  using Size = std::pair<std::uint32_t, std::uint32_t>;

  virtual ~PictureSurface() = default;

  // The renderer's name: "opengl", "software", "x11-shm", ...
  virtual std::string name() const = 0;
  // Follows a new client size; 0 × 0 is ignored. Returns the size drawn at
  // from now on, which differs when the surface could not follow.
  virtual Size resize(Size size) = 0;
  // The size drawn at; 0 × 0 when unknown.
  virtual Size output_size() = 0;
  // Black, with the picture scaled into `rect`. Empty, or the failure's text.
  virtual std::string draw_picture(const zembrik::media::YuvPicture& picture, const PictureRect& rect) = 0;
  // A picture that will be drawn soon: a surface that converts on the CPU
  // may begin converting it elsewhere. Nothing by default.
  virtual void prepare(const std::shared_ptr<const zembrik::media::YuvPicture>&) {}
  // The last picture again, without the arrow; false when there is none.
  virtual bool redraw_picture() = 0;
  // Readies the arrow for a shape of this size; false when it cannot (the
  // previous arrow stays).
  virtual bool make_arrow(Size size) = 0;
  // The shape's pixels (blue, green, red, alpha, straight and premultiplied).
  virtual void upload_arrow(const std::vector<std::uint8_t>& straight, const std::vector<std::uint8_t>& premultiplied) = 0;
  // Draws the arrow at (x, y), `width` × `height` client pixels, over what
  // has been drawn.
  virtual void draw_arrow(double x, double y, double width, double height) = 0;
  // The waiting screen over the whole client area; false when it cannot be drawn.
  virtual bool draw_text_picture(const TextPicture& picture) = 0;
  // Puts what has been drawn on the screen. `vsync` asks to wait for the
  // display's refresh where the path can.
  virtual void present(bool vsync) = 0;
};

}  // namespace corvix::viewer
