#include "push/cursor_push.h"

#include <mutex>
#include <sstream>
#include <variant>

#include "capture/cursor_shape.h"
#include "capture/output_mapping.h"
#include "clip/session_payloads.h"
#include "convert/gpu_converter.h"
#include "input/input_liveness.h"

namespace quenlo::push {

namespace {

using namespace std::chrono_literals;
constexpr auto kPeriodicInterval = 3s;
constexpr auto kShapePause = 200ms;

void put_u16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put_u32(std::string& out, std::uint32_t v) {
  put_u16(out, v & 0xFFFF);
  put_u16(out, v >> 16);
}

// The process's throttles of the periodic messages: a second session in the
// process waits for the rest of the interval.
struct Throttle {
  std::mutex lock;
  std::optional<std::chrono::steady_clock::time_point> last;
  bool due(std::chrono::steady_clock::time_point now) {
    std::lock_guard guard(lock);
    if (last && now - *last < kPeriodicInterval) return false;
    last = now;
    return true;
  }
};
Throttle& caps_throttle() {
  static Throttle t;
  return t;
}
Throttle& modes_throttle() {
  static Throttle t;
  return t;
}
Throttle& geometry_throttle() {
  static Throttle t;
  return t;
}
std::atomic<bool>& first_geometry_logged() {
  static std::atomic<bool> logged{false};
  return logged;
}

}  // namespace

std::string cursor_shape_payload(std::uint32_t serial, const cap::CursorShapeState& shape) {
  std::string out;
  put_u32(out, serial);
  put_u16(out, shape.width);
  put_u16(out, shape.height);
  put_u16(out, static_cast<std::uint16_t>(shape.hotspot_x));
  put_u16(out, static_cast<std::uint16_t>(shape.hotspot_y));
  if (shape.pixels) out.append(shape.pixels->begin(), shape.pixels->end());
  return out;
}

std::string cursor_pos_payload(std::uint32_t serial, std::int32_t x, std::int32_t y, session::PictureSize capture, bool visible,
                               bool agent_draws) {
  std::string out;
  put_u32(out, serial);
  put_u32(out, static_cast<std::uint32_t>(visible ? x : 0));
  put_u32(out, static_cast<std::uint32_t>(visible ? y : 0));
  put_u16(out, capture.width & 0xFFFF);
  put_u16(out, capture.height & 0xFFFF);
  out.push_back(visible ? 1 : 0);
  out.push_back(agent_draws ? 1 : 0);
  return out;
}

std::uint8_t caps_flags(bool no_output_attached, session::PictureSize encode, bool preset_capped, bool picture_unencrypted) {
  std::uint8_t flags = 0;
  if (no_output_attached) flags |= 0x01;
  if (encode.width < 1600 || encode.height < 900) flags |= 0x02;
  if (preset_capped) flags |= 0x04;
  if (picture_unencrypted) flags |= 0x08;
  return flags;
}

void CursorPush::periodic(const CursorPushFrame& frame, const ClipSend& send, Clock::time_point now) {
  const bool clip = static_cast<bool>(send);
  if (caps_throttle().due(now) && clip) {
    const bool no_output = ports_.no_output_attached && ports_.no_output_attached();
    const bool unencrypted = ports_.picture_unencrypted && ports_.picture_unencrypted();
    send(desk_protocol::ClipFrameType::caps,
         clip::caps_payload(input::build_number(), caps_flags(no_output, frame.encode_size,
                                                              requests_.quality_capped.load(), unencrypted)));
  }
  if (modes_throttle().due(now) && clip && ports_.display) {
    if (auto facts = ports_.display(); facts && !facts->modes.empty()) {
      std::vector<clip::ModeSize> modes;
      for (const auto& m : facts->modes) modes.emplace_back(m.width, m.height);
      send(desk_protocol::ClipFrameType::display_modes,
           clip::display_modes_payload(modes, {facts->current.width, facts->current.height}, facts->pick));
    }
  }
  if (geometry_throttle().due(now) && clip) {
    if (auto mapping = cap::current_output_mapping()) {
      clip::GeometryReport report{*mapping, static_cast<std::int32_t>(frame.encode_size.width),
                                  static_cast<std::int32_t>(frame.encode_size.height), cap::coordinate_space()};
      if (send(desk_protocol::ClipFrameType::geometry, clip::encode_geometry(report)) &&
          !first_geometry_logged().exchange(true)) {
        ports_.log("画面几何开始回传控制端：画面矩形、虚拟桌面原点尺寸、采集→编码尺寸、坐标空间，每 3 秒一条");
      }
    }
  }
}

void CursorPush::send_shape(const ClipSend& send, Clock::time_point now) {
  const bool differs =
      !sent_pixels_ || sent_width_ != shape_.width || sent_height_ != shape_.height || *sent_pixels_ != *shape_.pixels;
  if (!differs) return;
  if (sent_serial_ != 0 && shape_sent_at_ && now - *shape_sent_at_ < kShapePause) return;
  const std::uint32_t serial = serial_counter_ == UINT32_MAX ? 1 : serial_counter_ + 1;
  const std::string payload = cursor_shape_payload(serial, shape_);
  if (!send(desk_protocol::ClipFrameType::cursor_shape, payload)) return;
  serial_counter_ = serial;
  sent_serial_ = serial;
  sent_pixels_ = shape_.pixels;
  sent_width_ = shape_.width;
  sent_height_ = shape_.height;
  shape_sent_at_ = now;
  ports_.log("光标形状已推给控制端：" + std::to_string(shape_.width) + "x" + std::to_string(shape_.height) + "，序号 " +
             std::to_string(serial) + "（" + std::to_string(payload.size()) + " 字节）");
}

void CursorPush::push(const CursorPushFrame& frame, convert::GpuConverter& converter, const ClipSend& send,
                      Clock::time_point now) {
  if (requests_.viewer_ready_cursor.exchange(0) != 0) {
    sent_pixels_.reset();
    sent_serial_ = 0;
    sent_position_.reset();
    ports_.log("控制端已就位 → 重推光标形状与位置");
  }
  periodic(frame, send, now);

  std::ostringstream messages;
  if (cap::read_cursor_shape(shape_, frame.shapes, frame.picture, messages)) {
    converter.cursor = {*shape_.pixels, shape_.width, shape_.height};
  }
  if (!messages.str().empty()) ports_.log(messages.str());
  const bool known = shape_.pixels.has_value();
  if (known && send) send_shape(send, now);

  // The hotspot's desktop point mapped into the picture, minus the hotspot.
  Position at;
  if (known && shape_.visible) {
    const auto mapped = cap::desktop_to_frame(frame.picture.pointer.x, frame.picture.pointer.y);
    if (const auto* point = std::get_if<cap::FramePoint>(&mapped))
      at = {point->x - shape_.hotspot_x, point->y - shape_.hotspot_y, true};
  }
  const bool viewer_draws = requests_.cursor_mode.load() != 0;
  if (at.visible && !viewer_draws) {
    converter.cursor_rect = convert::CursorRect{at.x, at.y, at.x + static_cast<std::int32_t>(shape_.width),
                                                at.y + static_cast<std::int32_t>(shape_.height)};
  } else {
    converter.cursor_rect.reset();
  }
  if (viewer_draws_seen_ != viewer_draws) {
    viewer_draws_seen_ = viewer_draws;
    sent_position_.reset();
  }
  if (!at.visible) at = {0, 0, false};
  if (!send || sent_serial_ == 0 || sent_position_ == at) return;
  if (send(desk_protocol::ClipFrameType::cursor_pos,
           cursor_pos_payload(sent_serial_, at.x, at.y, frame.capture_size, at.visible, !viewer_draws))) {
    sent_position_ = at;
  } else if (++position_failures_ == 1 || position_failures_ % 500 == 0) {
    ports_.log("光标位置推送失败第 " + std::to_string(position_failures_) +
               " 次（clip 锁被剪贴板占着 / socket 在重连）—— 不记「已送出」，下一帧自动重试");
  }
}

}  // namespace quenlo::push
