// The presenter: turns the decoder's pictures into frames in the viewer's own
// X11 window. It paces them (reorder, backlog, age and late rules), draws the
// chosen one letterboxed (scaled to fit, black bars around) with the agent's
// arrow on top, and presents it; until the first picture it shows the waiting
// screen. It draws through SDL with texture streaming where the display has a
// GPU renderer, and on the CPU straight into the window where it has none.
// Window thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "cursor/remote_cursor.h"
#include "present/frame_pacer.h"
#include "present/picture_surface.h"
#include "present/render_switches.h"
#include "present/text_picture.h"
#include "window/picture_fit.h"
#include "window/readings.h"

namespace corvix::viewer {

enum class PresentPath {
  automatic,  // SDL where it has a GPU renderer, else straight into the window
  sdl,        // SDL whatever its renderer
  x11,        // straight into the window
};

// From ZEMBRIK_VIEWER_RENDERER: "sdl" or "x11"; anything else, or nothing, is automatic.
PresentPath present_path_from_environment();

class Presenter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  // Pointer images are small; a larger one is refused before any texture is made.
  static constexpr std::uint32_t kLargestArrowSide = 1024;

  static zembrik::Result<std::unique_ptr<Presenter>> create(unsigned long x11_window, std::uint32_t width,
                                                             std::uint32_t height, RenderSwitches switches,
                                                             PresentPath path = PresentPath::automatic);
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Moves the decoder's finished pictures in; the number waiting.
  std::size_t take_decoded_frames(DecodedFrameReceiver& queue);
  // The same, then drops every waiting picture.
  void drop_pending_frames(DecodedFrameReceiver& queue);
  // Chooses one picture, draws it with the arrow and presents it; true when
  // it reached the screen.
  bool present_one(TimePoint now, const RemoteCursor* cursor = nullptr);
  // Draws the last picture again with the arrow at its new place, when the
  // switches allow it; true when that was presented.
  bool redraw_cursor_only(const RemoteCursor& cursor);
  // The waiting screen; true when it was presented.
  bool show_overlay(const TextPicture& picture);
  // The arrow for a new shape of that size; false when it cannot be made
  // (the old one stays).
  bool make_arrow_texture(std::uint32_t width, std::uint32_t height);
  // The shape's pixels into it.
  void upload_arrow(const CursorShape& shape, const std::vector<std::uint8_t>& premultiplied);
  // Follows a new client size.
  void resize(std::uint32_t width, std::uint32_t height);

  // "opengl", "software", "x11-shm", ...
  std::string renderer_name() const { return surface_->name(); }
  std::size_t waiting() const { return pacer_.waiting(); }
  FramePacer& pacer() { return pacer_; }
  // Where the last picture was drawn in the client area.
  const PictureRect& picture_rect() const { return picture_rect_; }
  std::uint64_t successful_presents() const { return presents_; }
  // When the last presented picture left the decoder.
  TimePoint last_decoded_at() const { return last_decoded_at_; }
  // The period's counters, which start again from 0.
  PresenterPeriod take_period();
  // The picture's size and the output's, once a picture has been drawn.
  std::optional<std::pair<Size, Size>> conversion_sizes() const;

 private:
  struct Period {
    std::uint64_t presents = 0;
    std::uint64_t render_us_total = 0;
    std::uint64_t render_us_max = 0;
    std::uint64_t longest_gap_ms = 0;
    std::uint32_t longest_present_ms = 0;
    std::uint64_t rebuilds = 0;
  };

  Presenter(std::unique_ptr<PictureSurface> surface, RenderSwitches switches);
  PacingSwitches pacing_switches() const;
  // Empty on success, else the failure's text.
  std::string draw(const DecodedFrame& frame);
  void draw_arrow(const RemoteCursor& cursor);
  // Presents what has been drawn, timing the call.
  void present();
  void log_paste_summary();

  std::unique_ptr<PictureSurface> surface_;
  RenderSwitches switches_;
  FramePacer pacer_;
  // The sizes the last picture was converted between.
  std::optional<std::pair<Size, Size>> conversion_;
  bool arrow_ready_ = false;
  Size last_resize_{0, 0};
  PictureRect picture_rect_;
  Period period_;
  std::uint64_t presents_ = 0;
  std::uint64_t pastes_ = 0;
  std::uint64_t paste_summaries_ = 0;
  std::optional<TimePoint> last_render_present_at_;
  TimePoint last_decoded_at_{};
};

}  // namespace corvix::viewer
