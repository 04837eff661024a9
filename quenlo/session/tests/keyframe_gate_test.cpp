#include "session/keyframe_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenlo::session {
namespace {

using namespace std::chrono_literals;

const AccessUnit kIdr{{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x65, 0x88, 0x84}};
const AccessUnit kP{{0, 0, 0, 1, 0x41, 0x9a, 0x02}};

struct GateFixture {
  explicit GateFixture(GateSettings settings = {}, bool diagnostics = false, std::size_t capacity = 64)
      : queue(capacity),
        idr([this](std::string_view line) { logs.emplace_back(line); }),
        gate(settings, diagnostics, idr, [this](std::string_view line) { logs.emplace_back(line); }) {
    gate.attach_queue(&queue);
  }

  SteadyTime at(int ms) const { return origin + std::chrono::milliseconds(ms); }
  void change(int ms) { gate.note_change(at(ms)); }
  // Passes one unit; true when it reached the queue.
  bool send(const AccessUnit& unit, int ms) {
    const auto before = queue.size();
    gate.pass(unit, scan_access_unit(unit, desk_protocol::VideoCodec::h264), true, {}, at(ms));
    return queue.size() > before;
  }
  // The IDR requested just now comes out and passes.
  bool send_requested_idr(int ms) { return send(kIdr, ms); }
  std::size_t lines_with(std::string_view text) const {
    std::size_t n = 0;
    for (const auto& line : logs) n += line.find(text) != std::string::npos;
    return n;
  }

  SteadyTime origin = std::chrono::steady_clock::now();
  std::vector<std::string> logs;
  SenderQueue queue;
  IdrRequests idr;
  KeyframeGate gate;
};

TEST(KeyframeGate, SpontaneousIdrOfAnUnchangedPictureIsDroppedByDefault) {
  GateFixture f;
  f.change(0);
  EXPECT_TRUE(f.send(kIdr, 100));  // first IDR goes out
  EXPECT_FALSE(f.send(kIdr, 600));  // 500 ms later, no change since
  EXPECT_EQ(f.gate.counters().dupsend, 1u);
  EXPECT_FALSE(f.gate.orphan_window_open());
  EXPECT_EQ(f.idr.count(), 0u);
  EXPECT_TRUE(f.send(kP, 650));  // its P frames still go: the last IDR is the reference
  f.change(700);
  EXPECT_TRUE(f.send(kIdr, 800));  // a change since the last IDR lets the next one pass
}

TEST(KeyframeGate, DuplicateIdrIsHeldAndItsOrphansDroppedUntilTheReplacement) {
  GateSettings settings;
  settings.dup_ms = 300;
  GateFixture f(settings);
  f.change(0);
  ASSERT_TRUE(f.send(kIdr, 100));
  f.change(150);
  EXPECT_FALSE(f.send(kIdr, 300));  // 200 ms after the last IDR out
  EXPECT_EQ(f.gate.counters().dup_held, 2u);
  EXPECT_EQ(f.idr.last_reason(), "扣下重复 IDR 后立刻补一张（对端没有参考）");
  EXPECT_TRUE(f.gate.orphan_window_open());
  EXPECT_FALSE(f.send(kP, 1000));
  EXPECT_FALSE(f.send(kP, 2250));
  EXPECT_EQ(f.gate.counters().orphan, 2u);
  EXPECT_TRUE(f.send_requested_idr(2290));  // requested: passes and closes the window
  EXPECT_FALSE(f.gate.orphan_window_open());
  EXPECT_TRUE(f.send(kP, 2300));
  EXPECT_EQ(f.lines_with("重复关键帧已扣下第 1 张（上一张关键帧出门还不到 300ms"), 1u);
}

TEST(KeyframeGate, OrphanWindowEndsAfterTwoSecondsWithoutAnIdr) {
  GateSettings settings;
  settings.dup_ms = 300;
  GateFixture f(settings);
  f.change(0);
  ASSERT_TRUE(f.send(kIdr, 100));
  f.change(150);
  ASSERT_FALSE(f.send(kIdr, 300));
  EXPECT_FALSE(f.send(kP, 2299));
  EXPECT_TRUE(f.send(kP, 2300));  // the window opened at 300
  EXPECT_EQ(f.lines_with("!! 扣下 IDR 之后 2000ms 都没等到补发的那张"), 1u);
}

TEST(KeyframeGate, StaticSpontaneousIdrIsHeldWithoutReplacementUntilTheFloor) {
  struct Case {
    const char* name;
    std::uint32_t sponmax;
    int change_ms;
    int idr_ms;
    bool passes;
  };
  const Case cases[] = {
      {"5 s static, 8 s after the last IDR", 30000, 3000, 8000, false},
      {"31 s after the last IDR: the floor lets it through", 30000, 3000, 31000, true},
      {"only 1.5 s static", 30000, 6500, 8000, true},
      {"no floor: held however old the last IDR", 0, 3000, 45000, false},
  };
  for (const auto& c : cases) {
    GateSettings settings;
    settings.spon = true;
    settings.sponmax_ms = c.sponmax;
    GateFixture f(settings);
    f.change(-1);
    ASSERT_TRUE(f.send(kIdr, 0)) << c.name;
    f.change(c.change_ms);
    EXPECT_EQ(f.send(kIdr, c.idr_ms), c.passes) << c.name;
    if (!c.passes) {
      EXPECT_EQ(f.gate.counters().spon_held, 1u) << c.name;
      EXPECT_EQ(f.gate.counters().norefill, 1u) << c.name;
      EXPECT_EQ(f.idr.count(), 0u) << c.name;
      EXPECT_TRUE(f.gate.orphan_window_open()) << c.name;
    }
  }
}

TEST(KeyframeGate, RequestedIdrAlwaysPasses) {
  GateSettings settings;
  settings.dup_ms = 10000;
  settings.spon = true;
  GateFixture f(settings);
  f.change(0);
  ASSERT_TRUE(f.send(kIdr, 5000));
  f.idr.request("控制端主动请求关键帧");
  EXPECT_TRUE(f.send(kIdr, 5010));
  EXPECT_EQ(f.gate.counters().req, 1u);
  EXPECT_EQ(f.gate.counters().spon, 1u);
}

TEST(KeyframeGate, ChangeInsideTheOrphanWindowAsksForOneFullFrame) {
  GateSettings settings;
  settings.dup_ms = 300;
  GateFixture f(settings);
  f.change(0);
  ASSERT_TRUE(f.send(kIdr, 100));
  f.change(150);
  ASSERT_FALSE(f.send(kIdr, 300));
  const auto requests = f.idr.count();
  f.change(400);
  EXPECT_FALSE(f.send(kP, 1900));  // 1500 ms after the change
  EXPECT_EQ(f.gate.counters().orphrefill, 1u);
  EXPECT_EQ(f.idr.count(), requests + 1);
  EXPECT_EQ(f.idr.last_reason(), "孤儿窗口内画面已变，立刻补一张全帧（新画面被卡住了）");
  EXPECT_FALSE(f.send(kP, 1950));
  EXPECT_EQ(f.gate.counters().orphfillowed, 1u);
  EXPECT_EQ(f.idr.count(), requests + 1);
}

TEST(KeyframeGate, FullQueueDropsAndAsksForAKeyframeEveryTwoSeconds) {
  GateFixture f({}, false, 1);
  f.change(0);
  ASSERT_TRUE(f.send(kP, 0));
  for (int ms = 100; ms <= 4500; ms += 100) EXPECT_FALSE(f.send(kP, ms));
  EXPECT_EQ(f.gate.counters().queue_full_drops, 45u);
  EXPECT_EQ(f.lines_with("推流队列满，丢弃第 "), 3u);
  EXPECT_EQ(f.lines_with("src=丢帧后补关键帧（已过 2 秒冷却）"), 3u);  // at 100, 2100 and 4100 ms
}

TEST(KeyframeGate, SummaryComesEveryTenSecondsAndWithoutAQueueNothingIsSent) {
  GateFixture f;
  f.gate.attach_queue(nullptr);
  f.change(0);
  for (int ms = 0; ms <= 20000; ms += 500) f.send(kP, ms);
  ASSERT_EQ(f.lines_with("IDR-SUM "), 3u);
  EXPECT_EQ(f.logs.front(),
            "IDR-SUM win=0ms out=1帧 key=0帧（我方 req=0 / 自发 spon=0）held=0 spon_held=0 feed_held=0 dup_held=0 "
            "reqdup_held=0 norefill=0 rescue_dup=0 orphan=0 orphrefill=0 orphfillowed=0 dupsend=0 feedfresh=0 上次src=-");
  EXPECT_EQ(f.lines_with("IDR-SUM win=10000ms out=20帧"), 2u);
  EXPECT_EQ(f.queue.size(), 0u);
}

TEST(KeyframeGate, DiagnosticLinesOnlyWithTheSwitch) {
  for (const bool diagnostics : {false, true}) {
    GateFixture f({}, diagnostics);
    f.change(0);
    f.send(kIdr, 10);
    EXPECT_EQ(f.lines_with("[diag] OUT n=0 bytes=13 vcl=true key=true kind=spon src=- behind=false since_change=10 "
                           "since_key=- held=0 spon_held=0 kp=false orphan=0"),
              diagnostics ? 1u : 0u);
    EXPECT_EQ(f.lines_with("[diag] SENT n=0 bytes=13 key=true"), diagnostics ? 1u : 0u);
  }
}

TEST(KeyframeGate, LoopNotesCountAndExplainOnce) {
  GateFixture f;
  for (int i = 0; i < 3; ++i) {
    f.gate.note_dup_held();
    f.gate.note_soft_idr_held();
    f.gate.note_reqdup_held();
    f.gate.note_feedfresh_held();
  }
  const auto& c = f.gate.counters();
  EXPECT_EQ(c.dup_held, 3u);
  EXPECT_EQ(c.held, 3u);
  EXPECT_EQ(c.reqdup_held, 3u);
  EXPECT_EQ(c.feedfresh, 3u);
  EXPECT_EQ(f.logs.size(), 4u);
}

TEST(IdrRequests, LinesForTheFirstFortyThenEveryTwoHundredth) {
  std::vector<std::string> logs;
  IdrRequests idr([&](std::string_view line) { logs.emplace_back(line); });
  for (int i = 0; i < 600; ++i) idr.request("画质/码率换档");
  ASSERT_EQ(logs.size(), 43u);
  EXPECT_EQ(logs[0], "IDR-REQ #1 src=画质/码率换档");
  EXPECT_EQ(logs[39], "IDR-REQ #40 src=画质/码率换档");
  EXPECT_EQ(logs[40], "IDR-REQ #200 src=画质/码率换档");
  EXPECT_EQ(logs[42], "IDR-REQ #600 src=画质/码率换档");
  EXPECT_TRUE(idr.force_pending());
  idr.keyframe_forced();
  EXPECT_FALSE(idr.force_pending());
  EXPECT_TRUE(idr.take_requested());
  EXPECT_FALSE(idr.take_requested());
}

}  // namespace
}  // namespace quenlo::session
