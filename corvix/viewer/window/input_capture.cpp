#include "window/input_capture.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <thread>

#include "base/log.h"
#include "desk_protocol/virtual_keys.h"
#include "log_targets.h"

namespace corvix::viewer {
namespace {

namespace log = zembrik::log;

// A click sender gives up when the session has not taken a slot by then.
constexpr std::chrono::seconds kClickSendLimit{2};
constexpr std::int32_t kLoopbackTolerance = 600;
constexpr std::uint16_t kVkEscape = desk_protocol::code_of(desk_protocol::VirtualKey::escape);
constexpr std::uint16_t kVkF12 = desk_protocol::code_of(desk_protocol::VirtualKey::f12);

// The press or release, `delay` from now, from a thread of its own. A release
// also waits until its press is in the queue (`after`): on a busy machine its
// thread may wake first, and a release ahead of its press leaves the remote
// button held down. `queued` is set once this command is in the queue or lost.
void send_later(std::shared_ptr<InputQueue> queue, std::shared_ptr<ViewerStats> stats, InputCommand command,
                std::chrono::milliseconds delay, bool count_press, std::optional<std::shared_future<void>> after,
                std::shared_ptr<std::promise<void>> queued) {
  try {
    std::thread([queue = std::move(queue), stats = std::move(stats), command, delay, count_press, after, queued] {
      std::this_thread::sleep_for(delay);
      if (after) after->wait_for(kClickSendLimit);
      if (queue->push_for(command, kClickSendLimit) && count_press) stats->btnDown.fetch_add(1);
      if (queued) queued->set_value();
    }).detach();
  } catch (const std::system_error& e) {
    log::warn(kWinTarget, std::string("[desk] 鼠标键发送线程起不来，这次点击丢了：") + e.what());
    if (queued) queued->set_value();
  }
}

std::string pair_text(std::uint16_t x, std::uint16_t y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

}  // namespace

std::string quality_preset_name(std::uint16_t preset) {
  switch (preset) {
    case 1: return "流畅优先";
    case 2: return "均衡";
    case 3: return "清晰优先";
    case 4: return "文件优先";
    default: return "未知档位";
  }
}

std::chrono::milliseconds release_delay(std::optional<Clock::time_point> press_due, Clock::time_point now) {
  if (!press_due) return std::chrono::milliseconds(45);
  const auto elapsed = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(now - *press_due).count());
  const std::int64_t rest = std::max<std::int64_t>(0, 45 - elapsed);
  return std::chrono::milliseconds(rest >= 41 ? rest : 40);
}

InputCapture::InputCapture(std::shared_ptr<InputQueue> queue, std::shared_ptr<ViewerStats> stats,
                           std::shared_ptr<std::atomic<std::uint16_t>> preset, Notices& notices)
    : queue_(std::move(queue)), stats_(std::move(stats)), preset_(std::move(preset)), notices_(notices) {}

void InputCapture::remember_sent(std::uint16_t x, std::uint16_t y, Clock::time_point now) {
  position_ring_.push_back({x, y, now});
  while (position_ring_.size() > kRingSize) position_ring_.pop_front();
}

void InputCapture::pointer_move(std::int32_t x, std::int32_t y, Clock::time_point now) {
  if (!picture_rect_.has_size()) return;
  const auto [nx, ny] = normalise_client_point(x, y, picture_rect_);
  queue_->try_push(input_command(InputType::mouse_move, nx, ny, 0));
  remember_sent(nx, ny, now);
}

void InputCapture::record_press_position(std::int32_t x, std::int32_t y, Clock::time_point now) {
  if (!picture_rect_.contains(x, y)) {
    last_press_.inside = false;
    log::warn(kWinTarget, "鼠标键在画面外（客户区 " + std::to_string(x) + "," + std::to_string(y) + " / fit " +
                              std::to_string(picture_rect_.width) + "×" + std::to_string(picture_rect_.height) +
                              "）→ 没补发 move，这次的菜单会开在上一次的坐标");
    return;
  }
  const auto [nx, ny] = normalise_client_point(x, y, picture_rect_);
  queue_->try_push(input_command(InputType::mouse_move, nx, ny, 0));
  last_press_ = {nx, ny, true, true};
  remember_sent(nx, ny, now);
}

void InputCapture::button(MouseButton which, bool down, std::int32_t x, std::int32_t y, Clock::time_point now,
                          std::optional<std::pair<std::uint16_t, std::uint16_t>> remote) {
  record_press_position(x, y, now);
  const bool placed = last_press_.valid && last_press_.inside;
  const InputCommand command = input_command(static_cast<InputType>(which), static_cast<std::uint16_t>(down ? 1 : 0),
                             placed ? last_press_.x : std::uint16_t{0}, placed ? last_press_.y : std::uint16_t{0});
  const bool held = std::find(held_buttons_.begin(), held_buttons_.end(), which) != held_buttons_.end();
  if (down) {
    press_due_ = now + kPressDelay;
    auto queued = std::make_shared<std::promise<void>>();
    press_queued_ = queued->get_future().share();
    send_later(queue_, stats_, command, kPressDelay, true, std::nullopt, std::move(queued));
    if (!held) held_buttons_.push_back(which);
  } else if (held) {
    release_button(which, command, now);
  } else {
    return;  // its press went elsewhere, or its release already went
  }
  log_button(which, down, remote);
}

void InputCapture::release_button(MouseButton which, InputCommand command, Clock::time_point now) {
  std::erase(held_buttons_, which);
  send_later(queue_, stats_, command, release_delay(press_due_, now), false, press_queued_, nullptr);
  stats_->btnUp.fetch_add(1);
}

void InputCapture::log_button(MouseButton which, bool down,
                              std::optional<std::pair<std::uint16_t, std::uint16_t>> remote) const {
  const std::string name = std::string(which == MouseButton::left ? "左键" : "右键") + " " + (down ? "按下" : "抬起");
  if (last_press_.valid && last_press_.inside) {
    log::info(kWinTarget, name + "：发出 " + pair_text(last_press_.x, last_press_.y) + " ／ 远端光标 " +
                              (remote ? pair_text(remote->first, remote->second) : std::string("无回传")));
  } else {
    log::warn(kWinTarget, name + "：**没补发 move**（点在画面外或还没补过）→ 这次的菜单会开在上一次的坐标");
  }
}

KeyDown InputCapture::key_down(std::uint16_t vk, const KeyContext& context) {
  if (vk == kVkEscape && context.main_fullscreen) {
    if (context.has_parent) return KeyDown::exit_fullscreen;
    log::warn(kWinTarget, "[desk] 全屏 Esc：没有父窗口可通知（顶层形态）→ 照旧发给远端");
  }
  if (context.ctrl && context.alt && vk >= 0x31 && vk <= 0x33) {
    apply_quality_hotkey(static_cast<std::uint16_t>(vk - 0x30));
    return KeyDown::quality_hotkey;
  }
  if (vk == kVkF12) return KeyDown::reserved;
  if (std::none_of(held_keys_.begin(), held_keys_.end(), [vk](const HeldKey& held) { return held.vk == vk; }))
    held_keys_.push_back({vk, context.keycode});
  queue_->try_push(input_command(InputType::key, vk, 1, 0));
  return KeyDown::forwarded;
}

void InputCapture::release_key(std::uint16_t vk) { queue_->try_push(input_command(InputType::key, vk, 0, 0)); }

void InputCapture::key_up(std::uint16_t vk) {
  if (std::erase_if(held_keys_, [vk](const HeldKey& held) { return held.vk == vk; }) != 0) release_key(vk);
}

std::vector<std::uint16_t> InputCapture::held_keys() const {
  std::vector<std::uint16_t> keys;
  for (const HeldKey& held : held_keys_) keys.push_back(held.vk);
  return keys;
}

void InputCapture::focus_lost() {
  for (const HeldKey& held : held_keys_) release_key(held.vk);
  held_keys_.clear();
  const auto now = Clock::now();
  for (const MouseButton which : std::vector<MouseButton>(held_buttons_))
    release_button(which, input_command(static_cast<InputType>(which), 0, 0, 0), now);
}

void InputCapture::release_gone(const LocalHeld& local, Clock::time_point now) {
  std::erase_if(held_keys_, [&](const HeldKey& held) {
    if (held.keycode == 0 || held.keycode >= local.keys.size() || local.keys.test(held.keycode)) return false;
    release_key(held.vk);
    return true;
  });
  for (const MouseButton which : std::vector<MouseButton>(held_buttons_))
    if (!(which == MouseButton::left ? local.left : local.right))
      release_button(which, input_command(static_cast<InputType>(which), 0, 0, 0), now);
}

void InputCapture::wheel(std::int16_t delta) {
  queue_->try_push(input_command(InputType::wheel, static_cast<std::uint16_t>(delta), 0, 0));
}

bool InputCapture::phone_action(std::uint32_t action) {
  if (action < 1 || action > 6) {
    log::warn(kWinTarget, "[desk] 忽略未知的安卓全局动作号：" + std::to_string(action));
    return false;
  }
  // Type 10 of the input channel is set_resolution on the agent: a phone
  // action sent as it would change the remote screen's resolution.
  log::warn(kWinTarget, "[desk] 被控端没有安卓全局动作，不发送：" + std::to_string(action));
  return false;
}

void InputCapture::apply_quality_hotkey(std::uint16_t preset) {
  const std::uint16_t previous = preset_->exchange(preset);
  const std::uint16_t sent = preset >= 1 && preset <= 4 ? preset : std::uint16_t{2};
  queue_->try_push(input_command(InputType::quality_preset, sent, 0, 0));
  const std::string from = quality_preset_name(previous);
  const std::string to = quality_preset_name(preset);
  notices_.push("画质档位：" + from + " → " + to + "（Ctrl+Alt+1 流畅 / 2 均衡 / 3 清晰）");
  log::info(kWinTarget, "[画质] 档位 " + from + " → " + to + "（已下发 T_QUALITY）");
}

void InputCapture::match_loopback(std::uint16_t remote_x, std::uint16_t remote_y, Clock::time_point now) {
  const auto match = std::find_if(position_ring_.begin(), position_ring_.end(), [&](const SentPosition& sent) {
    return std::abs(static_cast<std::int32_t>(sent.x) - remote_x) <= kLoopbackTolerance &&
           std::abs(static_cast<std::int32_t>(sent.y) - remote_y) <= kLoopbackTolerance;
  });
  if (match == position_ring_.end()) return;
  const auto sent_at = match->sent_at;
  position_ring_.erase(position_ring_.begin(), match + 1);
  const auto latency = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(now - sent_at).count());
  loopback_last_ms_ = static_cast<std::uint64_t>(latency);
  loopback_sum_ms_ += loopback_last_ms_;
  ++loopback_count_;
}

std::optional<std::uint64_t> InputCapture::loopback_average_ms() const {
  if (loopback_count_ == 0) return std::nullopt;
  return loopback_sum_ms_ / loopback_count_;
}

}  // namespace corvix::viewer
