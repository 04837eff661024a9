#include "present/frame_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvix::viewer {
namespace {

using namespace std::chrono_literals;
using TimePoint = FramePacer::TimePoint;

const TimePoint kStart = TimePoint{} + 1h;

PacingSwitches with(bool PacingSwitches::*field) {
  PacingSwitches switches;
  switches.*field = true;
  return switches;
}

DecodedFrame frame(std::int64_t pts, TimePoint decoded_at, std::uint32_t width = 64, std::uint32_t height = 32) {
  return DecodedFrame{decoded_at, pts, width, height, nullptr};
}

// Presents what the pacer chooses at `now`; the chosen pts or none.
std::optional<std::int64_t> present(FramePacer& pacer, TimePoint now, const PacingSwitches& switches = {}) {
  auto chosen = pacer.choose(now, switches);
  if (!chosen) return std::nullopt;
  pacer.presented(*chosen, switches);
  return chosen->pts;
}

TEST(FramePacer, PresentsPicturesThatArriveTogetherInPtsOrder) {
  FramePacer pacer;
  for (const std::int64_t pts : {100, 300, 200}) pacer.accept(frame(pts, kStart));
  std::vector<std::int64_t> shown;
  for (int tick = 0; tick < 3; ++tick)
    if (const auto pts = present(pacer, kStart + 50ms + tick * 16ms)) shown.push_back(*pts);
  EXPECT_EQ(shown, (std::vector<std::int64_t>{100, 200, 300}));
}

TEST(FramePacer, PicturesWithoutPtsQueueBehindAllWaitingOnes) {
  FramePacer pacer;
  pacer.accept(frame(-1, kStart));
  pacer.accept(frame(500, kStart));
  pacer.accept(frame(-1, kStart));
  pacer.accept(frame(400, kStart));
  std::vector<std::int64_t> shown;
  for (int tick = 0; tick < 4; ++tick)
    if (const auto pts = present(pacer, kStart + 50ms + tick * 16ms)) shown.push_back(*pts);
  // A picture with pts goes before the first waiting one with a greater pts;
  // one without pts never counts as greater, so nothing passes it.
  EXPECT_EQ(shown, (std::vector<std::int64_t>{-1, 400, 500, -1}));
}

TEST(FramePacer, LateDropUnlessItsSwitchIsOn) {
  struct Case {
    const char* name;
    PacingSwitches switches;
    std::optional<std::int64_t> second;
  };
  for (const Case& c : {Case{"late drop", {}, std::nullopt}, Case{"nolate", with(&PacingSwitches::no_late), 200}}) {
    SCOPED_TRACE(c.name);
    FramePacer pacer;
    pacer.accept(frame(200, kStart));
    ASSERT_EQ(present(pacer, kStart + 40ms, c.switches), 200);
    pacer.accept(frame(200, kStart + 41ms));
    pacer.accept(frame(100, kStart + 41ms));
    // 100 and 200 are both not above 200: with late drops both go.
    EXPECT_EQ(present(pacer, kStart + 100ms, c.switches), c.switches.no_late ? std::optional<std::int64_t>(100)
                                                                            : std::nullopt);
    EXPECT_EQ(pacer.totals().late_drops, c.switches.no_late ? 0u : 2u);
    if (!c.switches.no_late) {
      EXPECT_EQ(pacer.totals().all_late_ticks, 1u);
    }
  }
}

TEST(FramePacer, PicturesWithoutPtsAreNeverLate) {
  FramePacer pacer;
  pacer.accept(frame(900, kStart));
  ASSERT_EQ(present(pacer, kStart + 40ms), 900);
  pacer.accept(frame(-1, kStart + 50ms));
  EXPECT_EQ(present(pacer, kStart + 100ms), -1);
}

TEST(FramePacer, HoldsASinglePictureFor40MsOrUntilASecondArrives) {
  FramePacer pacer;
  pacer.accept(frame(100, kStart));
  EXPECT_EQ(present(pacer, kStart + 10ms), std::nullopt);
  EXPECT_EQ(present(pacer, kStart + 39ms), std::nullopt);
  EXPECT_EQ(present(pacer, kStart + 40ms), 100);
  EXPECT_EQ(pacer.totals().timeout_releases, 1u);

  pacer.accept(frame(300, kStart + 50ms));
  EXPECT_EQ(present(pacer, kStart + 55ms), std::nullopt);
  pacer.accept(frame(200, kStart + 56ms));
  EXPECT_EQ(present(pacer, kStart + 57ms), 200);
  // Without reordering a single picture goes at once.
  pacer.accept(frame(400, kStart + 60ms));
  EXPECT_EQ(present(pacer, kStart + 61ms, with(&PacingSwitches::no_reorder)), 300);
  EXPECT_EQ(present(pacer, kStart + 62ms, with(&PacingSwitches::no_reorder)), 400);
  EXPECT_EQ(present(pacer, kStart + 63ms, with(&PacingSwitches::no_reorder)), std::nullopt);
  EXPECT_EQ(pacer.period().found_nothing, 1u);
}

TEST(FramePacer, HoldsALonePictureOnlyWhenItsStreamCanReorder) {
  struct Case {
    const char* name;
    bool may_reorder;
    bool no_reorder;
    bool shown_at_once;
  };
  for (const Case& c : {Case{"may reorder", true, false, false}, Case{"cannot reorder", false, false, true},
                        Case{"may reorder, switch on", true, true, true},
                        Case{"cannot reorder, switch on", false, true, true}}) {
    SCOPED_TRACE(c.name);
    const PacingSwitches switches = c.no_reorder ? with(&PacingSwitches::no_reorder) : PacingSwitches{};
    FramePacer pacer;
    DecodedFrame lone = frame(100, kStart);
    lone.may_reorder = c.may_reorder;
    pacer.accept(std::move(lone));
    EXPECT_EQ(present(pacer, kStart, switches), c.shown_at_once ? std::optional<std::int64_t>(100) : std::nullopt);
    EXPECT_EQ(pacer.totals().reorder_holds, c.shown_at_once ? 0u : 1u);
    EXPECT_EQ(pacer.totals().timeout_releases, 0u);
    // Nothing waiting: a hold only while reordering is possible and wanted.
    if (c.shown_at_once) {
      EXPECT_EQ(present(pacer, kStart + 1ms, switches), std::nullopt);
      EXPECT_EQ(pacer.period().found_nothing, 1u);
      EXPECT_EQ(pacer.totals().reorder_holds, 0u);
    }
  }
}

TEST(FramePacer, BacklogKeepsTheNewestPictures) {
  struct Case {
    PacingSwitches switches;
    std::uint64_t dropped;
  };
  for (const Case& c : {Case{{}, 4}, Case{with(&PacingSwitches::backlog8), 12}}) {
    FramePacer pacer;
    for (std::int64_t pts = 1; pts <= 20; ++pts) pacer.accept(frame(pts, kStart));
    EXPECT_EQ(present(pacer, kStart + 50ms, c.switches), static_cast<std::int64_t>(c.dropped) + 1);
    EXPECT_EQ(pacer.period().backlog_drops, c.dropped);
  }
}

TEST(FramePacer, AgeDropsOldPicturesButNeverTheLastOne) {
  const TimePoint now = kStart + 1s;
  struct Case {
    const char* name;
    PacingSwitches switches;
    std::int64_t shown;
    std::uint64_t dropped;
  };
  for (const Case& c : {Case{"age drop", {}, 3, 2}, Case{"noagedrop", with(&PacingSwitches::no_age_drop), 1, 0}}) {
    SCOPED_TRACE(c.name);
    FramePacer pacer;
    pacer.accept(frame(1, now - 200ms));
    pacer.accept(frame(2, now - 150ms));
    pacer.accept(frame(3, now - 130ms));
    EXPECT_EQ(present(pacer, now, c.switches), c.shown);
    EXPECT_EQ(pacer.period().age_drops, c.dropped);
  }
}

TEST(FramePacer, ANewSizeEmptiesTheQueueAndForgetsTheLastPts) {
  FramePacer pacer;
  pacer.accept(frame(1000, kStart));
  ASSERT_EQ(present(pacer, kStart + 40ms), 1000);
  pacer.accept(frame(1100, kStart + 41ms));
  EXPECT_TRUE(pacer.accept(frame(5, kStart + 42ms, 128, 64)));
  EXPECT_EQ(pacer.waiting(), 1u);
  EXPECT_FALSE(pacer.last_presented_pts());
  EXPECT_EQ(present(pacer, kStart + 90ms), 5);
  EXPECT_EQ(pacer.totals().late_drops, 0u);
}

TEST(FramePacer, TakesEverythingTheDecoderQueued) {
  auto [sender, receiver] = make_bounded_queue<DecodedFrame>(kDecodedFrameCapacity);
  for (std::int64_t pts = 0; pts < 5; ++pts) ASSERT_TRUE(sender.send(frame(pts, kStart)));
  FramePacer pacer;
  EXPECT_EQ(pacer.take(receiver), 5u);
  EXPECT_EQ(pacer.period().received, 5u);
  EXPECT_EQ(pacer.take_period().longest_queue, 5u);
  EXPECT_EQ(pacer.period().received, 0u);
  pacer.drop_all();
  EXPECT_EQ(pacer.waiting(), 0u);
}

}  // namespace
}  // namespace corvix::viewer
