// The window's picture in memory, drawn on the CPU: blue, green, red and one
// unused byte per pixel, rows one stride apart, which is what a 24-bit
// TrueColor X11 window takes as it is. The software presenter converts each
// decoded picture straight into it (scaled to fit, black bars around),
// blends the agent's arrow on top and can take the arrow off again without
// converting the picture anew. The memory belongs to the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/yuv_picture.h"
#include "present/text_picture.h"
#include "window/picture_fit.h"

struct AVFrame;
struct SwsContext;

namespace corvix::viewer {

// A region of the canvas, [x0, x1) × [y0, y1); empty when x0 >= x1 or y0 >= y1.
struct CanvasRegion {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;

  bool empty() const { return x0 >= x1 || y0 >= y1; }
  CanvasRegion united(const CanvasRegion& other) const;
  bool operator==(const CanvasRegion&) const = default;
};

class BgraCanvas {
 public:
  using Size = std::pair<std::uint32_t, std::uint32_t>;

  // `threads`: slices of each conversion run on that many threads at once.
  explicit BgraCanvas(unsigned threads = 1);
  ~BgraCanvas();
  BgraCanvas(const BgraCanvas&) = delete;
  BgraCanvas& operator=(const BgraCanvas&) = delete;

  // Draws into `pixels` (width × height, stride width × 4) from now on; what
  // the last arrow covered is forgotten.
  void attach(std::uint8_t* pixels, Size size);
  Size size() const { return size_; }

  // Black around `rect`, the picture scaled into it (bilinear; BT.601 limited
  // range to full-range RGB). Empty, or the failure's text.
  std::string draw_picture(const zembrik::media::YuvPicture& picture, const PictureRect& rect);
  // The waiting screen, from the top-left corner; black where it does not reach.
  void draw_text_picture(const TextPicture& picture);
  // Blends the arrow (premultiplied blue, green, red, alpha; `texture` pixels
  // wide and high) scaled to `width` × `height` at (x, y), nearest pixel,
  // after saving what it covers.
  void draw_arrow(const std::vector<std::uint8_t>& premultiplied, Size texture, double x, double y, double width,
                  double height);
  // Puts back what the last arrow covered.
  void erase_arrow();
  // The pixels were replaced whole, by an image another canvas drew: the
  // arrow went with the old ones and everything changed.
  void replaced();

  // The region changed since the last call; starts empty again.
  CanvasRegion take_changed();

 private:
  void fill_black(const CanvasRegion& region);
  // The conversion for this layout and these sizes, made when they change;
  // false when it cannot be.
  bool ready_scaler(bool planar, std::uint32_t source_width, std::uint32_t source_height, int target_width,
                    int target_height);
  void mark(const CanvasRegion& region) { changed_ = changed_.united(region); }

  std::uint8_t* pixels_ = nullptr;
  Size size_{0, 0};
  unsigned threads_;
  // The picture scaled to planar YUV at the picture's place, then that to
  // BGRA; a planar picture of the place's size goes to BGRA at once.
  SwsContext* scaler_ = nullptr;
  SwsContext* converter_ = nullptr;
  std::uint32_t scaler_sizes_[4] = {0, 0, 0, 0};
  bool scaler_planar_ = false;
  bool direct_ = false;
  std::vector<std::uint8_t> middle_bytes_;
  std::uint8_t* middle_base_ = nullptr;
  std::size_t middle_planes_[3] = {0, 0, 0};
  int middle_strides_[3] = {0, 0, 0};
  AVFrame* source_ = nullptr;
  AVFrame* middle_ = nullptr;
  AVFrame* target_ = nullptr;
  // What the last arrow covered, row by row.
  CanvasRegion under_arrow_;
  std::vector<std::uint8_t> saved_;
  CanvasRegion changed_;
};

}  // namespace corvix::viewer
