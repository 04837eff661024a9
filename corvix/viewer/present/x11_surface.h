// The CPU path: each picture is converted and scaled by libswscale into an
// image of the window's size in shared memory (MIT-SHM, the segment passed as
// a memfd), the arrow blended on top, and the changed part put into the window;
// no texture upload, no GL. Two such images take turns, so a picture is drawn
// while the server still reads the one before. Without MIT-SHM the image goes
// over the connection. Its own X11 connection, so the server's completion
// events never reach the window's event loop. Pictures are converted ahead,
// while they wait for their present, by the converter's threads into images
// of their own, which are put as they are; one the converter has not begun is
// converted on the window thread into one of the two images.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "present/bgra_canvas.h"
#include "platform/x11_connection.h"
#include "present/picture_converter.h"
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
  void prepare(const std::shared_ptr<const zembrik::media::YuvPicture>& picture) override;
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

  X11Surface(platform::X11Connection x11, unsigned threads, unsigned converters)
      : x11_(std::move(x11)), connection_(x11_.get()), canvas_(threads), converter_(converters) {}
  zembrik::Status allocate(Size size);
  zembrik::Status allocate_image(Image& image, std::size_t bytes);
  // The converter's images, as many as the memory allows; none is no loss.
  void allocate_ahead(std::size_t bytes);
  void release_image(Image& image);
  void release();
  // Takes in the server's answers and gives the converter back the images
  // it no longer reads from.
  void take_answers();
  // Takes in answers until no put reads from `image` any more (any image
  // when none is given), within a limit, so that drawing cannot tear a
  // picture on its way.
  void wait_for_puts(const Image* image);
  // The image of our own a new picture goes into: one the server is not reading.
  Image& free_image();
  // Draws into `image` from now on and puts from it.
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
  // The own image drawn into last.
  unsigned own_ = 0;
  // The converter's images; the one on the screen, and those the server may
  // still read from, are ours until given back.
  std::vector<Image> ahead_;
  std::optional<std::size_t> shown_ahead_;
  std::vector<std::size_t> leaving_;
  // The image holding the latest drawing, which the canvas draws on.
  Image* current_ = images_;
  bool wait_warned_ = false;
  bool failure_logged_ = false;
  bool has_picture_ = false;
  BgraCanvas canvas_;
  PictureConverter converter_;
  Size arrow_size_{0, 0};
  std::vector<std::uint8_t> arrow_pixels_;
};

}  // namespace corvix::viewer
