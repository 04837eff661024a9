#include "rdp/fullscreen_cover.h"

#include <chrono>
#include <thread>

#include "base/log.h"
#include "core/base.h"

namespace corvix::rdp {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kCoverLog = "corvix_lib::rdp::fullscreen_cover";

// Asks `done` up to `tries` times, `pause` apart; its last answer.
template <typename Done>
bool poll(int tries, std::chrono::milliseconds pause, Done done) {
  for (int i = 0; i < tries; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(pause);
  }
  return done();
}

bool covers(const std::optional<Rect>& client, const Rect& monitor) {
  return client && client->x <= monitor.x && client->y <= monitor.y && client->x + client->w >= monitor.x + monitor.w &&
         client->y + client->h >= monitor.y + monitor.h;
}

std::string corners(const std::optional<Rect>& r) {
  const Rect v = r.value_or(Rect{});
  return "(" + std::to_string(v.x) + "," + std::to_string(v.y) + ")-(" + std::to_string(v.x + v.w) + "," +
         std::to_string(v.y + v.h) + ")";
}

std::string area(const std::optional<Rect>& r) {
  if (!r) return "?";
  return "(" + std::to_string(r->x) + "," + std::to_string(r->y) + ") " + std::to_string(r->w) + "x" + std::to_string(r->h);
}

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

struct FullscreenCover::Report {
  bool enable = false;
  std::optional<Rect> rect, client, before;
  Rect monitor, work;
  bool over = false, fixed = false, was_max = false, unmax = false, bottom_covered = false, restored = false,
       redrawn = false;
  std::string mark;
  int nudged = 0;
};

std::string FullscreenCover::apply(platform::DesktopWindows& x, platform::WindowId main, bool enable) {
  Report report;
  report.enable = enable;
  report.rect = x.frame_on_screen(main);
  report.monitor = x.screen();
  report.work = x.work_area();
  report.before = x.on_screen(main);
  if (enable)
    cover(x, main, report);
  else
    uncover(x, main, report);

  const Rect& m = report.monitor;
  const auto at_bottom = x.window_at(m.x + m.w / 2, m.y + m.h - 3);
  report.bottom_covered = at_bottom && x.is_descendant(*at_bottom, main);
  report.client = x.on_screen(main);
  report.over = covers(report.client, m);
  const std::string summary =
      std::string("enable=") + flag(report.enable) + " rect=" + corners(report.rect) + " monitor=" + corners(m) +
      " client=" + area(report.client) + " over=" + flag(report.over) + " fixed=" + flag(report.fixed) +
      " wasMax=" + flag(report.was_max) + " unmax=" + flag(report.unmax) + " mark=" + report.mark +
      " bottomCovered=" + flag(report.bottom_covered) + " before=" + area(report.before) +
      " restored=" + flag(report.restored) + " nudged=" + std::to_string(report.nudged) +
      " redrawn=" + flag(report.redrawn) + " work=" + corners(report.work);
  log::info(kCoverLog, "[rdp-fs] " + summary);
  return summary;
}

void FullscreenCover::cover(platform::DesktopWindows& x, platform::WindowId main, Report& report) {
  // The placement to come back to. A window that is fullscreen already (the
  // host went first) has its earlier geometry kept by the window manager.
  const auto maximised = x.is_maximised(main);
  const auto fullscreen = x.is_fullscreen(main);
  {
    std::lock_guard lock(mutex_);
    if (maximised && fullscreen)
      saved_ = Placement{*maximised, *fullscreen ? std::nullopt : report.before};
    else
      saved_.reset();
  }
  if (maximised.value_or(false)) {
    report.was_max = true;
    x.set_maximised(main, false);
    report.unmax = poll(15, 20ms, [&] { return !x.is_maximised(main).value_or(false); });
  }
  // The manager takes the frame away and puts the window over the monitor.
  x.set_fullscreen(main, true);
  const bool marked = poll(15, 20ms, [&] { return x.is_fullscreen(main).value_or(false); });
  report.mark = marked ? "ok" : "fail:window manager did not apply _NET_WM_STATE_FULLSCREEN";
  if (marked && poll(15, 20ms, [&] { return covers(x.on_screen(main), report.monitor); })) return;
  for (int i = 0; i < 3 && !covers(x.on_screen(main), report.monitor); ++i) {
    x.move_resize(main, report.monitor);
    report.fixed = true;
    std::this_thread::sleep_for(30ms);
  }
}

void FullscreenCover::uncover(platform::DesktopWindows& x, platform::WindowId main, Report& report) {
  std::optional<Placement> saved;
  {
    std::lock_guard lock(mutex_);
    saved.swap(saved_);
  }
  x.set_fullscreen(main, false);
  const bool cleared = poll(15, 20ms, [&] { return !x.is_fullscreen(main).value_or(true); });
  report.mark = cleared ? "ok" : "fail:window manager did not remove _NET_WM_STATE_FULLSCREEN";
  if (saved) {
    if (saved->client && !saved->maximised &&
        !poll(15, 20ms, [&] { return x.on_screen(main) == saved->client; }))
      x.move_resize(main, *saved->client);
    report.restored = true;
    // A window that was maximised is maximised again, until its frame fills the work area.
    for (int i = 0; saved->maximised && i < 6; ++i) {
      const bool maximised = x.is_maximised(main).value_or(false);
      if (maximised && x.frame_on_screen(main) == report.work) break;
      if (!maximised) {
        x.set_maximised(main, true);
        ++report.nudged;
      }
      std::this_thread::sleep_for(40ms);
    }
  }
  x.redraw(main);
  report.redrawn = true;
}

}  // namespace corvix::rdp
