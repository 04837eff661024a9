// The decoded pictures on the window: the presenter made over it, one picture
// a tick at the pace the timeline allows, the arrow redrawn alone between
// pictures, and presentation paused while the window is unmapped, resumed from
// a fresh keyframe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cursor/remote_cursor.h"
#include "present/present_timing.h"
#include "present/presenter.h"
#include "window/notices.h"
#include "window/readings.h"
#include "window/viewer_window.h"

namespace corvix::viewer {

class Presentation {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  enum class Shown { nothing, picture, first_picture };

  explicit Presentation(ViewerWindowLinks& links) : links_(links) {}

  // Without a presenter the decoder's hand-over closes and `notices` say why.
  void set_up(unsigned long window, std::pair<std::uint32_t, std::uint32_t> size, const RenderSwitches& switches,
              Notices& notices);
  void close() { presenter_.reset(); }

  Presenter* presenter() const { return presenter_.get(); }
  // Whether the presenter owns the window: a picture has been shown.
  bool showing_pictures() const { return presenter_ && first_presented_; }

  // Takes the decoded pictures and shows the next one when it is due, else
  // redraws the arrow alone when it moved.
  Shown present(RemoteCursor& cursor);
  // Called once, right before the first picture is drawn.
  void before_first_picture(std::function<void()> step) { before_first_picture_ = std::move(step); }
  // While the window is unmapped: no picture is drawn and none is kept.
  void pause();
  // Once it is mapped again: from the next keyframe on.
  void resume();
  // A resized surface is black until the next picture, and a still desktop
  // sends none: it asks for one at once.
  void resize(std::uint32_t width, std::uint32_t height);
  void request_keyframe();
  // Logs what is on the screen at a user's action.
  void log_action_marker(const std::string& label) const;

  std::string jitter(TimePoint now) const { return timeline_.jitter_label(now); }
  std::optional<std::uint64_t> paused_ticks() const;
  std::uint64_t redraw_presents() const { return redraw_presents_; }
  std::size_t waiting() const { return presenter_ ? presenter_->waiting() : 0; }
  // The size of the last picture; (0, 0) before one.
  std::pair<std::uint32_t, std::uint32_t> picture_size() const;
  // The presenter's counters of the period, and the ticks it skipped in it.
  void take_period(ReadingFacts& facts);

 private:
  void redraw_cursor_only(RemoteCursor& cursor, TimePoint now);

  ViewerWindowLinks& links_;
  std::unique_ptr<Presenter> presenter_;
  PresentTimeline timeline_;
  bool first_presented_ = false;
  std::function<void()> before_first_picture_;
  std::optional<TimePoint> paused_since_;
  std::uint64_t paused_ticks_ = 0;
  std::uint64_t resync_count_ = 0;
  std::uint64_t skipped_ticks_ = 0;
  std::uint64_t redraw_presents_ = 0;
};

// Whole milliseconds of a duration; 0 for a negative one.
std::uint64_t whole_ms(std::chrono::steady_clock::duration d);

}  // namespace corvix::viewer
