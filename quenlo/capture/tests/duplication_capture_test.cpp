// The self-healing rules of the capture, against a scripted output and a
// clock that only moves when the capture sleeps.
#include "capture/duplication_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

namespace quenlo::cap {
namespace {

using namespace std::chrono_literals;
using zembrik::Error;
using zembrik::ErrorKind;

class FakeClock final : public HealClock {
 public:
  std::chrono::steady_clock::time_point now() override { return at; }
  void sleep_for(std::chrono::milliseconds wait) override {
    sleeps.push_back(static_cast<int>(wait.count()));
    at += wait;
  }
  std::chrono::steady_clock::time_point at{};
  std::vector<int> sleeps;
};

// What an open try gives: a capture of that size, or an error of that kind.
struct OpenStep {
  bool ok = true;
  ModeSize mode{1280, 720};
  ErrorKind kind = ErrorKind::other;
};
OpenStep refused(ErrorKind kind = ErrorKind::other) { return {false, {}, kind}; }
OpenStep opens(std::uint32_t w, std::uint32_t h) { return {true, {w, h}}; }

// Acquire steps: F picture, E empty frame, T time-out, L lost, X other failure.
class ScriptedSource final : public OutputSource {
 public:
  ScriptedSource(std::vector<OpenStep> opens, std::string steps)
      : opens_(opens.begin(), opens.end()), steps_(steps.begin(), steps.end()) {}

  zembrik::Result<std::unique_ptr<OutputCapture>> open_output(std::uint32_t) override {
    ++open_calls;
    OpenStep step;
    if (!opens_.empty()) {
      step = opens_.front();
      opens_.pop_front();
    }
    if (!step.ok) return Error{"refused", step.kind};
    return std::unique_ptr<OutputCapture>(new Capture(*this, step.mode));
  }

  int open_calls = 0;

 private:
  class Capture final : public OutputCapture {
   public:
    Capture(ScriptedSource& source, ModeSize mode) : source_(source), mode_(mode) {}
    ModeSize mode() const override { return mode_; }
    AcquireOutcome acquire_next_frame(std::uint32_t) override {
      if (source_.steps_.empty()) return FrameTimeout{};
      const char step = source_.steps_.front();
      source_.steps_.pop_front();
      CapturedPicture picture;
      picture.width = mode_.width;
      picture.height = mode_.height;
      switch (step) {
        case 'F': picture.present_time = 1; return picture;
        case 'E': picture.empty = true; return picture;
        case 'L': return OutputLost{"lost"};
        case 'X': return Error{"broken"};
        default: return FrameTimeout{};
      }
    }
    zembrik::Result<PointerImage> pointer_shape() override { return PointerImage{}; }

   private:
    ScriptedSource& source_;
    ModeSize mode_;
  };

  std::deque<OpenStep> opens_;
  std::deque<char> steps_;
};

// Results of the acquire calls: P picture, e empty picture, - none, ! error.
std::string run_calls(DuplicationCapture& capture, int calls) {
  std::string results;
  for (int i = 0; i < calls; ++i) {
    auto got = capture.acquire(100);
    results += !got ? '!' : !got.value() ? '-' : got.value()->empty ? 'e' : 'P';
  }
  return results;
}

struct HealCase {
  const char* name;
  DuplicationCaptureOptions options;
  std::vector<OpenStep> opens;  // after the first, which opens 1280 × 720
  std::string steps;
  int calls;
  std::string results;
  HealStats stats;
  std::vector<int> sleeps;
  ModeSize mode{1280, 720};
  std::string printed;
};

TEST(DuplicationCapture, HealingRules) {
  const std::vector<int> doubling{30, 60, 120, 240, 480};
  const std::string thirty_two_losses(32, 'L');
  const std::vector<HealCase> cases{
      {"a time-out gives no frame", {}, {}, "T", 1, "-", {.timeouts = 1}, {}, {1280, 720}, ""},
      {"another failure is passed on", {}, {}, "XF", 2, "!P", {.valid_frames = 1}, {}, {1280, 720}, ""},
      {"a loss heals inside the call", {}, {}, "LF", 1, "P", {.valid_frames = 1, .access_lost = 1, .rebuilds_ok = 1}, {}, {1280, 720}, ""},
      {"a new size comes back as no frame once",
       {}, {opens(800, 600)}, "LF", 2, "-P",
       {.valid_frames = 1, .access_lost = 1, .rebuilds_ok = 1, .size_changes = 1}, {}, {800, 600}, ""},
      {"five refusals, then the sixth try",
       {}, {refused(), refused(), refused(), refused(), refused(), opens(1280, 720)}, "LF", 1, "P",
       {.valid_frames = 1, .access_lost = 1, .rebuilds_ok = 1, .rebuild_ms = 930}, doubling, {1280, 720},
       "   重建成功（第 6 次尝试）\n"},
      {"six refusals return the loss; the next call rebuilds first",
       {}, {refused(), refused(), refused(), refused(), refused(), refused()}, "LF", 2, "!P",
       {.valid_frames = 1, .access_lost = 1, .rebuilds_failed = 1}, doubling, {1280, 720}, ""},
      {"an output that is gone ends the rebuild at once",
       {}, {refused(ErrorKind::not_found)}, "LF", 2, "!P",
       {.valid_frames = 1, .access_lost = 1, .rebuilds_failed = 1}, {}, {1280, 720}, ""},
      {"the 31st loss in a row gives up, and so does the next",
       {}, {}, thirty_two_losses, 2, "!!", {.access_lost = 32, .rebuilds_ok = 30}, {}, {1280, 720},
       "!! 连续 31 次都救不回来（最后一次 lost）→ 放弃重建，交给上层回落\n"
       "!! 连续 32 次都救不回来（最后一次 lost）→ 放弃重建，交给上层回落\n"},
      {"a frame ends the run of losses",
       {}, {}, std::string(30, 'L') + "F" + "L" + "F", 2, "PP", {.valid_frames = 2, .access_lost = 31, .rebuilds_ok = 31}, {}, {1280, 720}, ""},
      {"empty frames are dropped, with a pause from the 8th in a row",
       {}, {}, "EEEEEEEEEEF", 1, "P", {.valid_frames = 1, .empty_frames = 10}, {2, 2, 2}, {1280, 720}, ""},
      {"delivered empty frames count twice",
       {.deliver_empty = true}, {}, "EF", 2, "eP", {.valid_frames = 2, .empty_frames = 1}, {}, {1280, 720}, ""},
  };
  for (const HealCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OpenStep> tries{opens(1280, 720)};
    tries.insert(tries.end(), c.opens.begin(), c.opens.end());
    ScriptedSource source(tries, c.steps);
    FakeClock clock;
    std::ostringstream out;
    DuplicationCapture capture(source, clock, out, c.options);
    ASSERT_TRUE(capture.rebuild());
    EXPECT_EQ(run_calls(capture, c.calls), c.results);
    const HealStats& s = capture.stats();
    EXPECT_EQ(s.valid_frames, c.stats.valid_frames);
    EXPECT_EQ(s.empty_frames, c.stats.empty_frames);
    EXPECT_EQ(s.timeouts, c.stats.timeouts);
    EXPECT_EQ(s.access_lost, c.stats.access_lost);
    EXPECT_EQ(s.rebuilds_ok, c.stats.rebuilds_ok);
    EXPECT_EQ(s.rebuilds_failed, c.stats.rebuilds_failed);
    EXPECT_EQ(s.size_changes, c.stats.size_changes);
    EXPECT_DOUBLE_EQ(s.rebuild_ms, c.stats.rebuild_ms);
    EXPECT_EQ(clock.sleeps, c.sleeps);
    EXPECT_EQ(capture.mode(), c.mode);
    EXPECT_EQ(out.str(), c.printed);
  }
}

TEST(DuplicationCapture, FirstRebuildFailsWithTheLastRefusal) {
  ScriptedSource source({refused(), refused(), refused(), refused(), refused(), refused(ErrorKind::unavailable)}, "");
  FakeClock clock;
  std::ostringstream out;
  DuplicationCapture capture(source, clock, out, {});
  auto rebuilt = capture.rebuild();
  ASSERT_FALSE(rebuilt);
  EXPECT_EQ(rebuilt.kind(), ErrorKind::unavailable);
  EXPECT_EQ(source.open_calls, 6);
  EXPECT_EQ(clock.sleeps, (std::vector<int>{30, 60, 120, 240, 480}));
}

TEST(DuplicationCapture, InjectsOneLossPerMultipleUpToTheLimit) {
  ScriptedSource source({}, std::string(1200, 'F'));
  FakeClock clock;
  std::ostringstream out;
  DuplicationCapture capture(source, clock, out, {.fault_interval = 50, .fault_limit = 20});
  ASSERT_TRUE(capture.rebuild());
  for (int call = 1; call <= 1100; ++call) {
    ASSERT_TRUE(capture.acquire(100));
    // Call n is the nth frame; the loss at a multiple of 50 comes with the call after it.
    const std::uint64_t want = std::min<std::uint64_t>((call - 1) / 50, 20);
    ASSERT_EQ(capture.faults_injected(), want) << "after call " << call;
  }
  EXPECT_EQ(capture.stats().access_lost, 20u);
  EXPECT_EQ(capture.stats().rebuilds_ok, 20u);
  EXPECT_EQ(capture.stats().valid_frames, 1100u);
  EXPECT_EQ(source.open_calls, 21);
}

TEST(DuplicationCapture, TraceShowsSixtyAcquiresEvenWithAnEmptyValue) {
  ASSERT_EQ(setenv("ZEMBRIK_CAP_TRACE", "", 1), 0);
  ScriptedSource source({}, "LF" + std::string(100, 'T'));
  FakeClock clock;
  std::ostringstream out;
  DuplicationCapture capture(source, clock, out, {});
  ASSERT_TRUE(capture.rebuild());
  run_calls(capture, 80);
  unsetenv("ZEMBRIK_CAP_TRACE");
  const std::string printed = out.str();
  std::size_t lines = 0;
  for (std::size_t at = printed.find("  trace #"); at != std::string::npos; at = printed.find("  trace #", at + 1)) ++lines;
  EXPECT_EQ(lines, 60u);
  EXPECT_EQ(printed.find("  trace #1 acquire 耗时  0.00ms → lost\n"), 0u) << printed;
  EXPECT_NE(printed.find("  trace #2 acquire 耗时  0.00ms LastPresentTime=1\n"), std::string::npos);
  EXPECT_NE(printed.find("  trace #60 acquire 耗时  0.00ms → timed out\n"), std::string::npos);
  EXPECT_EQ(printed.find("  trace #61"), std::string::npos);
}

TEST(DuplicationCapture, StatisticsBlock) {
  HealStats none;
  none.valid_frames = 45;
  none.empty_frames = 3;
  EXPECT_EQ(heal_stats_text(none, 15),
            "\n──── 采集自愈统计（15.0s）────\n"
            "  有效帧       45  (3.0 fps)\n"
            "  空帧丢弃     3\n"
            "  超时         0\n"
            "  ACCESS_LOST  0\n"
            "  重建成功     0  平均 0.0 ms\n"
            "  重建失败     0\n"
            "  尺寸变化     0\n");
  HealStats some{.valid_frames = 10, .access_lost = 2, .rebuilds_ok = 2, .size_changes = 1, .rebuild_ms = 51};
  const std::string text = heal_stats_text(some, 0);
  EXPECT_NE(text.find("  有效帧       10  (0.0 fps)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  重建成功     2  平均 25.5 ms\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace quenlo::cap
