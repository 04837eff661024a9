// The agent's pointer, drawn by the viewer on top of the picture: its image,
// where the agent reports it, where the local mouse puts it while it moves,
// and whether the viewer's arrow or the system arrow shows the pointer.
// Window thread only; the caller passes the time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "window/picture_fit.h"

namespace corvix::viewer {

// Pixels are blue, green, red, alpha; rows top to bottom without padding.
struct CursorShape {
  std::vector<std::uint8_t> pixels;
  std::uint32_t serial = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t hotspot_x = 0;
  std::int32_t hotspot_y = 0;
};

// x, y: the top-left edge of the pointer image in the agent's capture pixels.
struct CursorPosition {
  std::uint32_t serial = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t space_width = 0;
  std::uint32_t space_height = 0;
  bool visible = false;
  bool composed = false;
};

// `pixels` with each colour multiplied by its alpha (the form the blend expects).
std::vector<std::uint8_t> premultiply(const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                      std::uint32_t height);

class RemoteCursor {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr double kMinOpacity = 0.02;

  // A new shape; `texture_made` tells whether the arrow's texture could be
  // (re)made for it. Returns the premultiplied pixels to upload.
  std::vector<std::uint8_t> on_shape(const CursorShape& shape, bool texture_made, TimePoint now);
  void on_position(const CursorPosition& position, TimePoint now);
  void on_remote_size(std::uint32_t width, std::uint32_t height, TimePoint now);
  void on_client_size(std::uint32_t width, std::uint32_t height, TimePoint now);
  void on_local_move(std::int32_t x, std::int32_t y, TimePoint now);
  void set_dpi_scale(double scale) { dpi_scale_ = scale; }

  bool should_draw() const;
  std::optional<std::string> arrow_reason() const;
  // After every successful present.
  void note_drawn(TimePoint now);
  // Whether a tick has to run to move the arrow on the screen.
  bool redraw_wanted() const;
  bool hide_system_cursor_wanted(TimePoint now) const;

  const PictureRect& picture_rect() const { return picture_rect_; }
  std::pair<double, double> arrow_pos() const { return arrow_pos_; }
  // The arrow's drawn width and height in client pixels.
  std::pair<double, double> arrow_size() const;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> remote_reading() const { return remote_reading_; }
  bool drawable() const { return drawable_; }
  const std::optional<CursorShape>& shape() const { return shape_; }
  std::optional<double> opacity() const { return opacity_; }
  std::pair<std::int32_t, std::int32_t> hotspot() const { return hotspot_; }
  const std::optional<CursorPosition>& position() const { return position_; }
  bool composed() const { return composed_; }
  std::pair<std::uint32_t, std::uint32_t> video_size() const { return video_size_; }
  std::pair<std::uint32_t, std::uint32_t> space_size() const { return space_size_; }
  // Where the arrow was last put on the screen; none when it is not there.
  std::optional<std::pair<std::int32_t, std::int32_t>> drawn_pos() const { return drawn_pos_; }
  // The arrow's top-left corner in whole client pixels.
  std::pair<std::int32_t, std::int32_t> rounded_pos() const { return *rounded_arrow_pos(); }

 private:
  void refit(std::optional<std::pair<std::uint32_t, std::uint32_t>> space, TimePoint now);
  void update_arrow(TimePoint now);
  double size_factor() const;
  std::optional<std::pair<std::int32_t, std::int32_t>> rounded_arrow_pos() const;

  std::optional<double> opacity_;
  std::optional<CursorShape> shape_;
  std::pair<std::int32_t, std::int32_t> hotspot_{0, 0};
  std::pair<std::uint32_t, std::uint32_t> texture_size_{0, 0};
  bool texture_ready_ = false;
  std::optional<CursorPosition> position_;
  bool composed_ = false;
  std::pair<std::uint32_t, std::uint32_t> space_size_{0, 0};
  std::optional<std::pair<std::uint16_t, std::uint16_t>> remote_reading_;
  std::pair<std::uint32_t, std::uint32_t> video_size_{0, 0};
  std::pair<std::uint32_t, std::uint32_t> client_size_{0, 0};
  PictureRect picture_rect_;
  std::pair<double, double> scale_{1.0, 1.0};
  std::pair<double, double> arrow_pos_{0.0, 0.0};
  bool drawable_ = false;
  std::optional<TimePoint> last_local_move_at_;
  std::optional<TimePoint> hidden_since_;
  std::optional<std::pair<std::int32_t, std::int32_t>> drawn_pos_;
  std::optional<TimePoint> drawn_at_;
  double dpi_scale_ = 1.0;
};

}  // namespace corvix::viewer
