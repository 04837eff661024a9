// The CPU path: each picture is converted and scaled by libswscale (its
// slices on up to two threads) straight from the decoder's NV12 into an image
// of the window's size in shared memory (MIT-SHM, the segment passed as a
// memfd), the arrow blended on top, and the changed part put into the window;
// no texture upload, no GL. Two such images take turns, so a picture is drawn
// while the server still reads the one before. Without MIT-SHM the image goes
// over the connection. Its own X11 connection, so the server's completion
// events never reach the window's event loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "present/bgra_canvas.h"
#include "platform/x11_connection.h"
#include "present/picture_surface.h"

namespace corvix::viewer {

class X11Surface final : public PictureSurface {
 public:
  // Refused for a window whose pixels are not 32-bit blue, green, red, unused.
  static zembrik::Result<std::unique_ptr<X11Surface>> open(unsigned long x11_window, Size size);
  ~X11Surface() override;
  X11Surface(const X11Surface&) = delete;
  X11Surface& operator=(const X11Surface&) = delete;

  std::string name() const override;
  Size resize(Size size) override;
  Size output_size() override { return size_; }
  std::string draw_picture(const zembrik::media::YuvPicture& picture, const PictureRect& rect) override;
  bool redraw_picture() override;
  bool make_arrow(Size size) override;
  void upload_arrow(const std::vector<std::uint8_t>& straight, const std::vector<std::uint8_t>& premultiplied) override;
  void draw_arrow(double x, double y, double width, double height) override;
  bool draw_text_picture(const TextPicture& picture) override;
  void present(bool vsync) override;

 private:
  // One image of the window's size.
  struct Image {
    std::uint8_t* pixels = nullptr;
    std::size_t mapped_bytes = 0;
    std::uint32_t segment = 0;
    std::vector<std::uint8_t> heap;
    // Puts from it the server has not finished reading.
    unsigned pending = 0;
  };

  X11Surface(platform::X11Connection x11, unsigned threads)
      : x11_(std::move(x11)), connection_(x11_.get()), canvas_(threads) {}
  zembrik::Status allocate(Size size);
  zembrik::Status allocate_image(Image& image, std::size_t bytes);
  void release();
  // Takes in the server's answers; waits, within a limit, until no put reads
  // from `image` any more (any image when none is given), so that drawing
  // cannot tear a picture on its way.
  void wait_for_puts(const Image* image);
  // The image a new picture goes into: one the server is not reading.
  Image& free_image();
  void draw_into(Image& image);
  void put(const CanvasRegion& region);

  platform::X11Connection x11_;
  xcb_connection_t* connection_;
  std::uint32_t window_ = 0;
  std::uint32_t gc_ = 0;
  std::uint8_t depth_ = 0;
  bool shm_ = false;
  std::uint8_t completion_event_ = 0;
  std::size_t max_request_bytes_ = 0;
  Size size_{0, 0};
  Image images_[2];
  // The image holding the latest drawing, which the canvas draws on.
  unsigned current_ = 0;
  bool wait_warned_ = false;
  bool failure_logged_ = false;
  bool has_picture_ = false;
  BgraCanvas canvas_;
  Size arrow_size_{0, 0};
  std::vector<std::uint8_t> arrow_pixels_;
};

}  // namespace corvix::viewer
