// What the viewer needs besides the video, sent on the clip channel once per
// pass of the session loop without ever waiting for it: the capabilities,
// the display modes, the screen geometry, the cursor's shape and position.
// The same step hands the converter the cursor to draw in when the viewer
// does not draw it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/captured_picture.h"
#include "capture/output_source.h"
#include "desk_protocol/clip_frames.h"
#include "input/viewer_requests.h"
#include "session/encode_sizing.h"
#include "session/idr_requests.h"

namespace quenlo::convert {
class GpuConverter;
}

namespace quenlo::push {

// Sends one frame if the clip socket is free at once; whether it went out whole.
using ClipSend = std::function<bool(desk_protocol::ClipFrameType type, std::string_view payload)>;

// The desktop's display modes as the display back-end reports them.
struct DisplayModesFacts {
  std::vector<session::PictureSize> modes;
  session::PictureSize current;
  std::string pick = "native";
};

struct CursorPushPorts {
  std::function<std::optional<DisplayModesFacts>()> display;  // empty or none: no DisplayModes message
  std::function<bool()> no_output_attached;                   // empty: an output is attached
  std::function<bool()> picture_unencrypted;                  // empty: the picture is encrypted
  session::LogSink log;
};

struct CursorPushFrame {
  const cap::CapturedPicture& picture;
  cap::PointerShapeSource& shapes;
  session::PictureSize capture_size;
  session::PictureSize encode_size;
};

std::string cursor_shape_payload(std::uint32_t serial, const cap::CursorShapeState& shape);
std::string cursor_pos_payload(std::uint32_t serial, std::int32_t x, std::int32_t y, session::PictureSize capture, bool visible,
                               bool agent_draws);
// Caps flags: bit 0 no output attached, bit 1 encode size below 1600 × 900, bit 2 the preset capped,
// bit 3 the picture goes over plain TCP (not encrypted).
std::uint8_t caps_flags(bool no_output_attached, session::PictureSize encode_size, bool preset_capped,
                        bool picture_unencrypted = false);

class CursorPush {
 public:
  using Clock = std::chrono::steady_clock;
  explicit CursorPush(CursorPushPorts ports, input::ViewerRequests& requests)
      : ports_(std::move(ports)), requests_(requests) {}

  // `send` empty: no clip channel (nothing is sent, the throttles still advance).
  void push(const CursorPushFrame& frame, convert::GpuConverter& converter, const ClipSend& send,
            Clock::time_point now);

  const cap::CursorShapeState& shape() const { return shape_; }
  std::uint32_t last_serial() const { return sent_serial_; }

 private:
  void periodic(const CursorPushFrame& frame, const ClipSend& send, Clock::time_point now);
  void send_shape(const ClipSend& send, Clock::time_point now);

  CursorPushPorts ports_;
  input::ViewerRequests& requests_;
  cap::CursorShapeState shape_;
  std::optional<std::vector<std::uint8_t>> sent_pixels_;
  std::uint32_t sent_width_ = 0, sent_height_ = 0;
  std::uint32_t serial_counter_ = 0;
  std::uint32_t sent_serial_ = 0;
  std::optional<Clock::time_point> shape_sent_at_;
  struct Position {
    std::int32_t x = 0, y = 0;
    bool visible = false;
    bool operator==(const Position&) const = default;
  };
  std::optional<Position> sent_position_;
  std::optional<bool> viewer_draws_seen_;
  std::uint64_t position_failures_ = 0;
};

}  // namespace quenlo::push
