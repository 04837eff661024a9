// The input channel's keyframe requests and the stream channel's self-heal,
// driven on a clock of the test's own.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "session/input_channel.h"
#include "stream/stream_watchdog.h"

namespace corvix::viewer {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
const Clock::time_point t0 = Clock::time_point{} + 1000s;

// Runs the keyframe timer from `from` to `to`, as the task does: a tick when
// due, then the next one a period later. The times of the requests, in ms
// after t0.
std::vector<long> requests(session::KeyframeNeed& need, Clock::time_point from, Clock::time_point to,
                           const std::function<std::uint64_t(Clock::time_point)>& frames,
                           const std::function<bool(Clock::time_point)>& broken) {
  std::vector<long> at;
  for (auto now = from + need.period(); now <= to;) {
    if (need.tick(now, frames(now), 0, broken(now)))
      at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(now - t0).count());
    need.period_changed();
    now += need.period();
  }
  return at;
}

TEST(KeyframeTimeline, StalledPictureTenFastThenOneASecond) {
  session::KeyframeNeed need;
  need.connected(t0, 0, 0);
  // Frames arrive until 5 s, then stop.
  const auto frames = [](Clock::time_point now) -> std::uint64_t { return now < t0 + 5s ? (now - t0) / 16ms + 1 : 313; };
  const auto at = requests(need, t0, t0 + 12s, frames, [](auto) { return false; });
  ASSERT_GE(at.size(), 12u);
  // The first one 2 to 2.3 s after the last frame.
  EXPECT_GE(at[0], 7000);
  EXPECT_LE(at[0], 7300);
  for (std::size_t i = 1; i < 10; ++i) EXPECT_EQ(at[i] - at[i - 1], 300) << i;
  EXPECT_EQ(at[10] - at[9], 1000);
  EXPECT_EQ(at[11] - at[10], 1000);
}

TEST(KeyframeTimeline, BrokenChainAfterConnectAsksEverySecondUrgently) {
  session::KeyframeNeed need;
  need.connected(t0, 100, 0);
  auto first = need.tick(t0 + 300ms, 100, 0, true);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->urgent);
  EXPECT_TRUE(need.period_changed());
  EXPECT_EQ(need.period(), 1000ms);
  EXPECT_TRUE(need.tick(t0 + 1300ms, 120, 0, true));
  // Whole again and frames flowing: nothing more.
  EXPECT_FALSE(need.tick(t0 + 2300ms, 180, 0, false));
}

TEST(HealTimeline, SilentConnectionHealsFiveTimesThenSaysSoOnce) {
  stream::StreamWatchdog watchdog;
  auto now = t0;
  watchdog.connected(now);
  std::vector<long> pauses;
  std::vector<long> heal_at;
  int exhausted = 0, warnings = 0;
  // The task checks every 5 s of silence; a heal pauses, then reconnects.
  for (int turn = 0; turn < 40; ++turn) {
    now += 5s;
    auto step = watchdog.quiet(now);
    warnings += step.starving.has_value();
    exhausted += step.exhausted.has_value();
    if (step.heal) {
      heal_at.push_back((now - t0) / 1s);
      pauses.push_back(step.heal->pause.count());
      now += step.heal->pause + 1s;  // the pause, then the second before the reconnect
      watchdog.connected(now);
    }
  }
  EXPECT_EQ(pauses, (std::vector<long>{1, 2, 4, 8, 8}));
  EXPECT_EQ(heal_at.front(), 10);
  EXPECT_EQ(exhausted, 1);
  EXPECT_GE(warnings, 6);
  // Data resets the count: the next silence heals again.
  watchdog.data(now);
  EXPECT_TRUE(watchdog.quiet(now + 10s).heal.has_value());
}

TEST(HealTimeline, StarvationWarningAtMostEvery30Seconds) {
  stream::StreamWatchdog watchdog;
  watchdog.data(t0);
  for (int i = 0; i < 5; ++i) (void)watchdog.quiet(t0 + 10s);  // use up the heals
  (void)watchdog.quiet(t0 + 11s);
  EXPECT_FALSE(watchdog.quiet(t0 + 20s).starving);
  EXPECT_TRUE(watchdog.quiet(t0 + 40s).starving);
  EXPECT_FALSE(watchdog.quiet(t0 + 45s).starving);
  EXPECT_FALSE(watchdog.quiet(t0 + 5s).heal);  // under 10 s of silence nothing happens
}

TEST(HealTimeline, ALostStreamThatNeverComesBackMeansThePeerHasGone) {
  stream::StreamWatchdog watchdog;
  watchdog.data(t0);
  EXPECT_FALSE(watchdog.peer_gone(t0 + 60s));  // silence alone is the heals' business
  watchdog.lost(t0 + 1s);
  watchdog.connected(t0 + 2s);  // a reconnect that brings nothing
  watchdog.lost(t0 + 9s);       // a later loss does not move the start
  EXPECT_FALSE(watchdog.peer_gone(t0 + 15s));
  EXPECT_TRUE(watchdog.peer_gone(t0 + 16s));
  // A byte after the loss: the other side came back (a restarted agent).
  watchdog.data(t0 + 17s);
  EXPECT_FALSE(watchdog.peer_gone(t0 + 60s));
}

TEST(InputPreset, CapsAndTransfers) {
  session::ViewerSettings settings;
  struct Case {
    std::uint16_t preset, cap;
    bool transfer;
    std::uint16_t sent;
  };
  for (const Case& c : {Case{3, 2, false, 2}, Case{3, 3, false, 3}, Case{1, 3, false, 1}, Case{3, 2, true, 4},
                        Case{9, 0, false, 2}}) {
    settings.cells.quality_preset->store(c.preset);
    settings.quality_cap = c.cap;
    settings.cells.files->file_send_active.store(c.transfer);
    EXPECT_EQ(session::preset_to_send(settings), c.sent) << c.preset << "/" << c.cap;
  }
}

TEST(InputDisplayArea, SentWhenItMovesBy32) {
  session::ViewerSettings settings;
  ViewerStats stats;
  session::InputBatch batch;
  const auto area = [](std::uint32_t w, std::uint32_t h) { return w << 16 | h; };
  const auto queue = [&](std::uint32_t value) {
    settings.cells.display_area->store(value);
    const auto before = batch.size();
    session::queue_display_area_command(settings, stats, batch, stats, t0);
    return batch.size() > before;
  };
  EXPECT_FALSE(queue(area(1280, 720)));  // the agent does not follow areas
  stats.agent_capabilities.store(1);
  EXPECT_TRUE(queue(area(1280, 720)));
  EXPECT_FALSE(queue(area(1311, 751)));
  EXPECT_TRUE(queue(area(1312, 720)));
  EXPECT_TRUE(queue(area(1312, 752)));
  settings.cells.display_area_sent->store(0);  // a reconnect sends it again
  EXPECT_TRUE(queue(area(1312, 752)));
  EXPECT_EQ(stats.area_cmds.load(), 4u);
}

}  // namespace
}  // namespace corvix::viewer
