#include "cursor/remote_cursor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/log.h"
#include "log_targets.h"

namespace corvix::viewer {
namespace {

namespace log = zembrik::log;
using namespace std::chrono_literals;

constexpr auto kLocalMoveHold = 150ms;
constexpr auto kHiddenGrace = 1200ms;
constexpr auto kDrawnRecently = 250ms;
constexpr double kEdgeMargin = 8;

std::uint16_t scale_16(double value, double extent) {
  const double scaled = std::round(value / extent * 65535.0);
  if (std::isnan(scaled)) return 0;
  return static_cast<std::uint16_t>(std::clamp(scaled, 0.0, 65535.0));
}

std::int32_t round_i32(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::round(value), static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                              static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

}  // namespace

std::vector<std::uint8_t> premultiply(const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                      std::uint32_t height) {
  const std::size_t size = static_cast<std::size_t>(width) * height * 4;
  std::vector<std::uint8_t> out(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(std::min(size, pixels.size())));
  out.resize(size);
  for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
    const double alpha = out[i + 3];
    for (std::size_t c = 0; c < 3; ++c)
      out[i + c] = static_cast<std::uint8_t>(std::clamp(std::round(out[i + c] * alpha / 255.0), 0.0, 255.0));
  }
  return out;
}

std::vector<std::uint8_t> RemoteCursor::on_shape(const CursorShape& shape, bool texture_made, TimePoint now) {
  hotspot_ = {shape.hotspot_x, shape.hotspot_y};
  std::vector<std::uint8_t> pixels = premultiply(shape.pixels, shape.width, shape.height);
  const std::size_t groups = shape.pixels.size() / 4;
  std::size_t opaque = 0;
  for (std::size_t i = 0; i < groups; ++i) opaque += shape.pixels[i * 4 + 3] != 0;
  opacity_ = groups ? static_cast<double>(opaque) / static_cast<double>(groups) : 0.0;
  if (*opacity_ < kMinOpacity)
    log::error(kCursorTarget, "光标形状几乎全透明（" + std::to_string(shape.width) + "×" + std::to_string(shape.height) +
                                  "，不透明像素 " + fixed(*opacity_ * 100, 1) +
                                  "%）—— 画了也看不见，系统箭头会被还给用户（见 should_draw）");
  shape_ = shape;
  if (!texture_made) return {};
  texture_size_ = {shape.width, shape.height};
  texture_ready_ = true;
  update_arrow(now);
  return pixels;
}

void RemoteCursor::on_position(const CursorPosition& position, TimePoint now) {
  composed_ = position.composed;
  space_size_ = {position.space_width, position.space_height};
  position_ = position;
  if (position.visible && position.space_width && position.space_height)
    remote_reading_ = std::pair{scale_16(static_cast<double>(position.x) + hotspot_.first, position.space_width),
                                scale_16(static_cast<double>(position.y) + hotspot_.second, position.space_height)};
  refit(space_size_, now);
}

void RemoteCursor::on_remote_size(std::uint32_t width, std::uint32_t height, TimePoint now) {
  video_size_ = {width, height};
  refit(space_size_, now);
}

void RemoteCursor::on_client_size(std::uint32_t width, std::uint32_t height, TimePoint now) {
  client_size_ = {width, height};
  refit(space_size_, now);
}

void RemoteCursor::refit(std::optional<std::pair<std::uint32_t, std::uint32_t>> space, TimePoint now) {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> source;
  if (video_size_.first && video_size_.second)
    source = video_size_;
  else if (space && space->first && space->second)
    source = space;
  if (source) {
    picture_rect_ = client_size_.first && client_size_.second
                        ? fit_picture_rect(source->first, source->second, client_size_.first, client_size_.second)
                        : PictureRect{};
  }
  update_arrow(now);
}

double RemoteCursor::size_factor() const {
  const double width = texture_size_.first * scale_.first;
  if (!(width > 0)) return 1.0;
  return std::clamp(dpi_scale_ * 32.0 / width, 0.5, 3.0);
}

std::pair<double, double> RemoteCursor::arrow_size() const {
  const double f = size_factor();
  return {std::max(f * texture_size_.first * scale_.first, 1.0), std::max(f * texture_size_.second * scale_.second, 1.0)};
}

void RemoteCursor::update_arrow(TimePoint now) {
  if (!position_) return;
  if (!position_->visible) {
    if (!hidden_since_) hidden_since_ = now;
    if (now - *hidden_since_ >= kHiddenGrace || !drawable_ || !remote_reading_) drawable_ = false;
    return;
  }
  hidden_since_.reset();
  if (picture_rect_.width < 1 || picture_rect_.height < 1 || space_size_.first == 0 || space_size_.second == 0) {
    drawable_ = false;
    return;
  }
  scale_ = {static_cast<double>(picture_rect_.width) / space_size_.first,
            static_cast<double>(picture_rect_.height) / space_size_.second};
  const double hx = (static_cast<double>(position_->x) + hotspot_.first) * scale_.first + picture_rect_.left;
  const double hy = (static_cast<double>(position_->y) + hotspot_.second) * scale_.second + picture_rect_.top;
  if (hx > client_size_.first + kEdgeMargin || hx < -kEdgeMargin || hy < -kEdgeMargin ||
      hy > client_size_.second + kEdgeMargin) {
    drawable_ = false;
    return;
  }
  if (last_local_move_at_ && now - *last_local_move_at_ < kLocalMoveHold) return;
  const double f = size_factor();
  arrow_pos_ = {hx - f * scale_.first * hotspot_.first, hy - f * scale_.second * hotspot_.second};
  drawable_ = texture_ready_;
}

void RemoteCursor::on_local_move(std::int32_t x, std::int32_t y, TimePoint now) {
  last_local_move_at_ = now;
  const double f = size_factor();
  arrow_pos_ = {x - f * scale_.first * hotspot_.first, y - f * scale_.second * hotspot_.second};
  drawable_ = texture_ready_;
}

bool RemoteCursor::should_draw() const {
  return drawable_ && !composed_ && texture_ready_ && (!opacity_ || *opacity_ >= kMinOpacity);
}

std::optional<std::string> RemoteCursor::arrow_reason() const {
  if (composed_) return "被控端把光标压进画面了（compose），控制端画了就是两个";
  if (!shape_) return "还没收到光标形状（带外通道 / 被控端太老）";
  if (!texture_ready_) return "光标纹理没建成（形状尺寸异常，见日志）";
  if (opacity_ && *opacity_ < kMinOpacity) return "形状几乎全透明（画了也看不见；查被控端的光标解码，见日志）";
  if (!position_) return "还没收到光标位置回传";
  if (!drawable_) return "被控端说光标不可见，且已超过 1.2 秒没有新读数";
  return std::nullopt;
}

std::optional<std::pair<std::int32_t, std::int32_t>> RemoteCursor::rounded_arrow_pos() const {
  return std::pair{round_i32(arrow_pos_.first), round_i32(arrow_pos_.second)};
}

void RemoteCursor::note_drawn(TimePoint now) {
  if (should_draw()) {
    drawn_pos_ = rounded_arrow_pos();
    drawn_at_ = now;
  } else {
    drawn_pos_.reset();
  }
}

bool RemoteCursor::redraw_wanted() const {
  if (should_draw()) return drawn_pos_ != rounded_arrow_pos();
  return drawn_pos_.has_value();
}

bool RemoteCursor::hide_system_cursor_wanted(TimePoint now) const {
  return should_draw() && (drawn_pos_ == rounded_arrow_pos() || (drawn_at_ && now - *drawn_at_ < kDrawnRecently));
}

}  // namespace corvix::viewer
