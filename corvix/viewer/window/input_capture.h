// The local user's keyboard, mouse, wheel, quality hotkey and phone-bar
// actions as input commands for the agent. Runs on the window thread and never
// waits for the queue: clicks are sent late by short-lived threads of their own.
#pragma once

#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "viewer_stats.h"
#include "window/input_queue.h"
#include "window/notices.h"
#include "window/picture_fit.h"

namespace corvix::viewer {

using Clock = std::chrono::steady_clock;

// 1 smooth-first .. 4 file-first; "未知档位" otherwise.
std::string quality_preset_name(std::uint16_t preset);

enum class MouseButton : std::uint8_t { left = 2, right = 3 };

// What the window knows besides the key when a key goes down.
struct KeyContext {
  bool ctrl = false;
  bool alt = false;
  bool main_fullscreen = false;
  bool has_parent = false;
  std::uint32_t keycode = 0;  // the local key code, 0 when unknown
};

// What the local X server holds down: key codes and the two buttons sent.
struct LocalHeld {
  std::bitset<256> keys;
  bool left = false;
  bool right = false;
};

enum class KeyDown {
  forwarded,
  exit_fullscreen,  // the window tells its parent instead of the agent
  quality_hotkey,
  reserved,         // F12 stays with the viewer
};

struct LastPress {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  bool valid = false;
  bool inside = false;
};

struct SentPosition {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  Clock::time_point sent_at;
};

// How long a release waits: 45 ms without an earlier press, else at least
// 40 ms and at least 5 ms behind the press.
std::chrono::milliseconds release_delay(std::optional<Clock::time_point> press_due, Clock::time_point now);

class InputCapture {
 public:
  static constexpr std::chrono::milliseconds kPressDelay{40};
  static constexpr std::size_t kRingSize = 64;

  InputCapture(std::shared_ptr<InputQueue> queue, std::shared_ptr<ViewerStats> stats,
               std::shared_ptr<std::atomic<std::uint16_t>> preset, Notices& notices);

  void set_picture_rect(const PictureRect& rect) { picture_rect_ = rect; }
  const PictureRect& picture_rect() const { return picture_rect_; }

  void pointer_move(std::int32_t x, std::int32_t y, Clock::time_point now);
  // `remote` is the agent's last pointer report on the 0..65535 scale, for the log.
  void button(MouseButton button, bool down, std::int32_t x, std::int32_t y, Clock::time_point now,
              std::optional<std::pair<std::uint16_t, std::uint16_t>> remote);
  // A key or button goes up for the agent only when its press went there, and
  // every press that went there goes up again: at its release, at focus loss,
  // or once the local server no longer holds it (its release went elsewhere).
  KeyDown key_down(std::uint16_t vk, const KeyContext& context);
  void key_up(std::uint16_t vk);
  void focus_lost();
  bool holds_input() const { return !held_keys_.empty() || !held_buttons_.empty(); }
  void release_gone(const LocalHeld& local, Clock::time_point now);
  void wheel(std::int16_t delta);
  // Always false: the agent has no phone actions (logged, nothing sent).
  bool phone_action(std::uint32_t action);
  void apply_quality_hotkey(std::uint16_t preset);
  void match_loopback(std::uint16_t remote_x, std::uint16_t remote_y, Clock::time_point now);

  std::vector<std::uint16_t> held_keys() const;
  const LastPress& last_press() const { return last_press_; }
  std::uint64_t loopback_sum_ms() const { return loopback_sum_ms_; }
  std::uint64_t loopback_count() const { return loopback_count_; }
  std::uint64_t loopback_last_ms() const { return loopback_last_ms_; }
  // Average loopback latency; none before the first match.
  std::optional<std::uint64_t> loopback_average_ms() const;

 private:
  void record_press_position(std::int32_t x, std::int32_t y, Clock::time_point now);
  void remember_sent(std::uint16_t x, std::uint16_t y, Clock::time_point now);
  void log_button(MouseButton button, bool down, std::optional<std::pair<std::uint16_t, std::uint16_t>> remote) const;
  void release_key(std::uint16_t vk);
  void release_button(MouseButton button, InputCommand command, Clock::time_point now);

  struct HeldKey {
    std::uint16_t vk = 0;
    std::uint32_t keycode = 0;
  };

  std::shared_ptr<InputQueue> queue_;
  std::shared_ptr<ViewerStats> stats_;
  std::shared_ptr<std::atomic<std::uint16_t>> preset_;
  Notices& notices_;
  PictureRect picture_rect_;
  std::vector<HeldKey> held_keys_;  // in the order they went down
  std::vector<MouseButton> held_buttons_;
  LastPress last_press_;
  std::optional<Clock::time_point> press_due_;
  std::optional<std::shared_future<void>> press_queued_;  // the latest press, once it is in the queue
  std::deque<SentPosition> position_ring_;
  std::uint64_t loopback_sum_ms_ = 0;
  std::uint64_t loopback_count_ = 0;
  std::uint64_t loopback_last_ms_ = 0;
};

}  // namespace corvix::viewer
