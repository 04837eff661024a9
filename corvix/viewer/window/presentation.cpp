#include "window/presentation.h"

#include <algorithm>

#include "base/log.h"
#include "log_targets.h"
#include "window/input_command.h"
#include "window/watchdog.h"

namespace corvix::viewer {

namespace log = zembrik::log;
using Clock = std::chrono::steady_clock;

std::uint64_t whole_ms(Clock::duration d) {
  return static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
}

void Presentation::set_up(unsigned long window, std::pair<std::uint32_t, std::uint32_t> size,
                          const RenderSwitches& switches, Notices& notices) {
  auto presenter = Presenter::create(window, size.first, size.second, switches, present_path_from_environment());
  if (!presenter) {
    log::error(kRenderTarget, "SDL 渲染器创建失败: " + presenter.error());
    notices.push("渲染器创建失败：" + presenter.error());
    // Nobody will take the pictures: the decoder's hand-over fails at once.
    links_.frames.close();
    return;
  }
  presenter_ = std::move(presenter).value();
  step_marker().set_device(presenter_->renderer_name() + " 渲染器");
}

Presentation::Shown Presentation::present(RemoteCursor& cursor) {
  if (!presenter_) return Shown::nothing;
  const auto start = Clock::now();
  presenter_->take_decoded_frames(links_.frames);
  if (!timeline_.allows(start)) {
    ++skipped_ticks_;
    redraw_cursor_only(cursor, Clock::now());
    return Shown::nothing;
  }
  step_marker().set_window_step(6);
  if (!first_presented_ && before_first_picture_ && presenter_->waiting() > 0)
    std::exchange(before_first_picture_, nullptr)();
  if (!presenter_->present_one(Clock::now(), &cursor)) {
    redraw_cursor_only(cursor, Clock::now());
    return Shown::nothing;
  }
  const bool first = !first_presented_;
  first_presented_ = true;
  links_.stats->presented.fetch_add(1);
  const auto presented_at = Clock::now();
  cursor.note_drawn(presented_at);
  timeline_.record(presented_at);
  return first ? Shown::first_picture : Shown::picture;
}

void Presentation::redraw_cursor_only(RemoteCursor& cursor, TimePoint now) {
  step_marker().set_window_step(7);
  if (!presenter_ || !first_presented_ || !timeline_.allows(now)) return;
  if (!presenter_->redraw_cursor_only(cursor)) return;
  const auto presented_at = Clock::now();
  cursor.note_drawn(presented_at);
  ++redraw_presents_;
  timeline_.record(presented_at);
}

void Presentation::pause() {
  ++paused_ticks_;
  if (!paused_since_) {
    paused_since_ = Clock::now();
    log::warn(kWinTarget, "窗口已最小化：整块呈现暂停（看不见的窗口不画，解出的帧照收照丢，回来时从关键帧重新开始）");
  }
  if (presenter_) presenter_->drop_pending_frames(links_.frames);
}

void Presentation::resume() {
  if (!paused_since_) return;
  const double away = static_cast<double>(whole_ms(Clock::now() - *paused_since_)) / 1000.0;
  paused_since_.reset();
  log::info(kWinTarget, "窗口重新可见：离屏 " + fixed(away, 1) + "s，期间跳过呈现 " + std::to_string(paused_ticks_) +
                            " 次（若这两个数对不上，说明卡的不是这一条路）");
  paused_ticks_ = 0;
  if (presenter_) presenter_->drop_pending_frames(links_.frames);
  request_keyframe();
  ++resync_count_;
  log::info(kWinTarget, "已清掉积压并要了一张关键帧（第 " + std::to_string(resync_count_) +
                            " 次重新同步）：画面从下一张完整帧重新开始");
}

void Presentation::resize(std::uint32_t width, std::uint32_t height) {
  if (presenter_) presenter_->resize(width, height);
}

void Presentation::request_keyframe() {
  if (links_.input->try_push(input_command(InputType::keyframe_request, 0, 0, 0))) links_.stats->keyreqs.fetch_add(1);
}

void Presentation::log_action_marker(const std::string& label) const {
  const std::uint64_t serial = presenter_ ? presenter_->successful_presents() : 0;
  const std::int64_t pts = presenter_ ? presenter_->pacer().last_presented_pts().value_or(-1) : -1;
  log::info(kWinTarget, "[动作] " + label + " ｜ 此刻屏幕上是第 " + std::to_string(serial) + " 号帧 ｜ pts=" +
                            std::to_string(pts) + " ｜ 待上屏 " + std::to_string(waiting()) + " 帧");
}

std::optional<std::uint64_t> Presentation::paused_ticks() const {
  if (!paused_since_) return std::nullopt;
  return paused_ticks_;
}

std::pair<std::uint32_t, std::uint32_t> Presentation::picture_size() const {
  if (!presenter_) return {0, 0};
  return presenter_->pacer().last_frame_size();
}

void Presentation::take_period(ReadingFacts& facts) {
  if (presenter_) {
    facts.presenter = presenter_->take_period();
    facts.pending = presenter_->waiting();
    facts.sizes = presenter_->conversion_sizes();
  }
  facts.skipped_ticks = std::exchange(skipped_ticks_, 0);
}

}  // namespace corvix::viewer
