#include "present/present_timing.h"

#include <gtest/gtest.h>

namespace corvix::viewer {
namespace {

using namespace std::chrono_literals;

const auto kTimelineStart = PresentTimeline::TimePoint{} + 1h;

TEST(PresentTimeline, JitterLabelNeedsEightIntervals) {
  PresentTimeline timeline;
  auto now = kTimelineStart;
  for (int i = 0; i < 8; ++i, now += 20ms) timeline.record(now);
  EXPECT_EQ(timeline.jitter_label(now), "");  // 7 intervals
  timeline.record(now);
  EXPECT_EQ(timeline.jitter_label(now), "50fps·20ms（峰 20ms·稳）");
}

TEST(PresentTimeline, JitterLabelsByPeakOverMedian) {
  struct Case {
    std::chrono::milliseconds peak;
    const char* label;
  };
  for (const Case& c : {Case{30ms, "50fps·20ms（峰 30ms·稳）"}, Case{60ms, "50fps·20ms（峰 60ms·略抖）"},
                        Case{61ms, "50fps·20ms（峰 61ms·抖）"}}) {
    PresentTimeline timeline;
    auto now = kTimelineStart;
    for (int i = 0; i < 9; ++i, now += 20ms) timeline.record(now);
    now += c.peak - 20ms;
    timeline.record(now);
    EXPECT_EQ(timeline.jitter_label(now), c.label);
  }
}

TEST(PresentTimeline, ForgetsIntervalsOlderThanThreeSecondsAndLongGaps) {
  PresentTimeline timeline;
  auto now = kTimelineStart;
  for (int i = 0; i < 10; ++i, now += 20ms) timeline.record(now);
  EXPECT_NE(timeline.jitter_label(now), "");
  EXPECT_EQ(timeline.jitter_label(now + 4s), "");
  timeline.record(now + 2s);  // a gap of 2 s is no interval
  EXPECT_EQ(timeline.jitter_label(now + 2s), "50fps·20ms（峰 20ms·稳）");
}

TEST(PresentTimeline, AllowsOnePresentPer15Ms) {
  PresentTimeline timeline;
  EXPECT_TRUE(timeline.allows(kTimelineStart));
  timeline.record(kTimelineStart);
  EXPECT_FALSE(timeline.allows(kTimelineStart + 5ms));
  EXPECT_TRUE(timeline.allows(kTimelineStart + 15ms));
}

TEST(DurationText, LargestUnitWithExactFraction) {
  struct Case {
    std::chrono::nanoseconds duration;
    const char* text;
  };
  for (const Case& c : {Case{152'300'000ns, "152.3ms"}, Case{2'500'000'000ns, "2.5s"}, Case{1s, "1s"},
                        Case{1'234ns, "1.234µs"}, Case{999ns, "999ns"}, Case{0ns, "0ns"},
                        Case{150'000'001ns, "150.000001ms"}})
    EXPECT_EQ(duration_text(c.duration), c.text);
}

}  // namespace
}  // namespace corvix::viewer
