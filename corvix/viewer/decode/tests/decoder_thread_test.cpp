#include "decode/decoder_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "log_capture.h"
#include "streams.h"

namespace corvix::viewer {
namespace {

using namespace std::chrono_literals;
using zembrik::media::testing::access_units;
using zembrik::media::testing::Bytes;
using zembrik::media::testing::holds_idr;
using zembrik::media::testing::read_stream;

// The steps the thread published, and how often the window was woken.
class Observed {
 public:
  void publish(std::uint32_t step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(step);
    changed_.notify_all();
  }
  void notify() {
    std::lock_guard lock(mutex_);
    ++notified_;
  }
  std::vector<std::uint32_t> steps() {
    std::lock_guard lock(mutex_);
    return steps_;
  }
  int notified() {
    std::lock_guard lock(mutex_);
    return notified_;
  }
  // Waits (at most 20 s) until the last published step is `step` and
  // `also` holds there.
  bool wait_for_step(std::uint32_t step, const std::function<bool()>& also = [] { return true; }) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return !steps_.empty() && steps_.back() == step && also(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint32_t> steps_;
  int notified_ = 0;
};

struct Harness {
  std::shared_ptr<DecodeStats> stats = std::make_shared<DecodeStats>();
  std::shared_ptr<Observed> observed = std::make_shared<Observed>();
  DecoderEnds ends;

  explicit Harness(zembrik::media::DecoderOptions options = {}) {
    DecoderLinks links;
    links.stats = stats;
    links.frame_ready = [observed = observed] { observed->notify(); };
    links.publish_step = [observed = observed](std::uint32_t step) { observed->publish(step); };
    links.options = options;
    ends = start_decoder_thread(std::move(links));
  }

  void send(DecoderCommand command) { ASSERT_TRUE(ends.commands.send(std::move(command))); }
  void send_stream(const std::string& name) {
    for (const Bytes& unit : access_units(read_stream(name))) send(AccessUnit{unit, holds_idr(unit)});
  }
  // Closes the command queue and collects every frame until the thread ends.
  std::vector<DecodedFrame> finish() {
    ends.commands = DecoderCommandSender();
    std::vector<DecodedFrame> frames;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto frame = ends.frames.receive_for(1s)) {
        frames.push_back(std::move(*frame));
      } else if (ends.frames.disconnected()) {
        break;
      }
    }
    EXPECT_TRUE(ends.frames.disconnected()) << "the decoder thread did not end";
    return frames;
  }
};

TEST(DecoderThread, TwoSizesDecodeToEveryPictureWithTheConfiguredSize) {
  testing::LogCapture log;
  Harness harness;
  harness.send(Resize{320, 240});
  harness.send_stream("a.h264");
  harness.send(Resize{176, 144});
  harness.send_stream("b.h264");
  const std::vector<DecodedFrame> frames = harness.finish();
  ASSERT_EQ(frames.size(), 20u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::uint32_t width = i < 12 ? 320 : 176;
    const std::uint32_t height = i < 12 ? 240 : 144;
    EXPECT_EQ(frames[i].width, width);
    EXPECT_EQ(frames[i].height, height);
    ASSERT_TRUE(frames[i].picture);
    EXPECT_EQ(frames[i].picture->width, width);
    EXPECT_TRUE(frames[i].picture->complete());
    EXPECT_FALSE(frames[i].may_reorder);
    if (i > 0) {
      EXPECT_EQ(frames[i].pts - frames[i - 1].pts, 333'666);
    }
  }
  EXPECT_EQ(harness.stats->frames.load(), 20u);
  EXPECT_EQ(harness.stats->outs.load(), 20u);
  EXPECT_EQ(harness.stats->drop.load(), 0u);
  EXPECT_EQ(harness.stats->chain_breaks.load(), 2u);  // one per rebuild
  EXPECT_EQ(harness.stats->chain_broken.load(), 0u);
  EXPECT_EQ(harness.observed->notified(), 20);

  const std::vector<std::uint32_t> steps = harness.observed->steps();
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps.front(), kStepBuild);
  EXPECT_EQ(steps[1], kStepWaitCommand);
  EXPECT_EQ(steps.back(), kStepEnded);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), kStepResize), 2);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), kStepFeed), 20);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), kStepHandOver), 20);

  auto queues = log.starting("[desk-view] 269 queue");
  ASSERT_EQ(queues.size(), 1u);
  EXPECT_EQ(queues[0].message, "[desk-view] 269 queue cmd=32 frame=8 (was 8/2)");
  EXPECT_EQ(log.starting("首个解码画面：320×240").size(), 1u);
  EXPECT_TRUE(log.starting("解码线程退出").empty());
}

TEST(DecoderThread, ResizeRules) {
  // The first Resize rebuilds even at the starting size and breaks the chain;
  // an equal one after it does nothing; a size beyond the budget keeps the old
  // size, sets swDecode and is tried again when it comes again.
  struct Case {
    const char* name;
    std::vector<Resize> sizes;
    std::uint64_t rebuilds;
    std::uint64_t failures;
    std::uint32_t configured_width;
  };
  const std::vector<Case> cases = {
      {"first at 1920×1080", {{1920, 1080}}, 1, 0, 1920},
      {"the same twice", {{1920, 1080}, {1920, 1080}}, 1, 0, 1920},
      {"a new size", {{1920, 1080}, {320, 240}}, 2, 0, 320},
      {"too wide, twice", {{20000, 100}, {20000, 100}}, 0, 2, 1920},
      {"too many pixels after a good one", {{320, 240}, {16384, 16384}}, 1, 1, 320},
  };
  const Bytes idr = access_units(read_stream("a.h264")).at(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    Harness harness;
    for (const Resize& size : c.sizes) harness.send(size);
    harness.send(AccessUnit{idr, true});
    const std::vector<DecodedFrame> frames = harness.finish();
    const auto steps = harness.observed->steps();
    EXPECT_EQ(static_cast<std::uint64_t>(std::count(steps.begin(), steps.end(), kStepResize)), c.rebuilds + c.failures);
    // A rebuild while the chain is already broken is the same break.
    EXPECT_EQ(harness.stats->chain_breaks.load(), c.rebuilds > 0 ? 1u : 0u);
    EXPECT_EQ(harness.stats->swDecode.load(), c.failures > 0 ? 1 : 0);
    const auto failed = log.starting("分辨率重建失败 (");
    EXPECT_EQ(failed.size(), c.failures);
    for (const auto& line : failed) {
      EXPECT_EQ(line.level, zembrik::log::Level::error);
      EXPECT_NE(line.message.find("picture too large"), std::string::npos) << line.message;
    }
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].width, c.configured_width);
  }
  testing::LogCapture log;
  Harness harness;
  harness.send(Resize{20000, 100});
  harness.finish();
  EXPECT_EQ(log.starting("分辨率重建失败 (20000x100): picture too large").size(), 1u);
}

TEST(DecoderThread, WhileTheChainIsBrokenOnlyIdrUnitsAreDecoded) {
  testing::LogCapture log;
  const auto units = access_units(read_stream("a.h264"));
  Harness harness;
  harness.send(Resize{320, 240});      // breaks the chain
  harness.send(AccessUnit{units[1], false});  // dropped
  harness.send(AccessUnit{units[2], false});  // dropped
  harness.send(AccessUnit{units[0], true});   // recovers
  for (std::size_t i = 1; i < 6; ++i) harness.send(AccessUnit{units[i], false});
  const auto frames = harness.finish();
  EXPECT_EQ(frames.size(), 6u);
  EXPECT_EQ(harness.stats->drop.load(), 2u);
  EXPECT_EQ(harness.stats->chain_broken.load(), 0u);
  EXPECT_EQ(log.starting("[desk-view] 参考链断裂（第 1 次）").size(), 1u);
  EXPECT_EQ(log.starting("[desk-view] 参考链恢复（第 1 次）：这次裂了 ").size(), 1u);
}

TEST(DecoderThread, AFailedFeedIsLoggedAndWaitsForTheNextIdr) {
  testing::LogCapture log;
  const auto units = access_units(read_stream("a.h264"));
  // A P slice that names a picture parameter set the stream never had.
  const Bytes unknown_pps{0, 0, 0, 1, 0x41, 0xcd, 0x80, 0x40, 0x20, 0x10};
  Harness harness;
  harness.send(Resize{320, 240});
  harness.send(AccessUnit{units[0], true});
  harness.send(AccessUnit{unknown_pps, false});
  harness.send(AccessUnit{units[1], false});  // dropped: the chain is broken
  harness.send(AccessUnit{units[0], true});
  harness.send(AccessUnit{units[1], false});
  const auto frames = harness.finish();
  EXPECT_EQ(frames.size(), 3u);
  EXPECT_EQ(harness.stats->drop.load(), 1u);
  const auto failed = log.starting("解码失败（320×240，IDR=false）: ");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, zembrik::log::Level::error);
  EXPECT_EQ(failed[0].target, "corvix_lib::desk_view::decode");
  EXPECT_EQ(harness.stats->chain_breaks.load(), 2u);
}

TEST(DecoderThread, AFullFrameQueueHoldsTheDecoderUntilTheWindowTakesOrLeaves) {
  const auto units = access_units(read_stream("a.h264"));
  for (const bool window_leaves : {false, true}) {
    SCOPED_TRACE(window_leaves ? "window leaves" : "window takes");
    Harness harness;
    harness.send(Resize{320, 240});
    for (const Bytes& unit : units) harness.send(AccessUnit{unit, holds_idr(unit)});
    // 12 pictures: the 9th waits at the hand-over.
    ASSERT_TRUE(harness.observed->wait_for_step(kStepHandOver, [&] { return harness.stats->frames.load() == 9; }));
    EXPECT_EQ(harness.ends.commands.waiting(), 3u);  // the last three units
    EXPECT_EQ(harness.observed->notified(), 8);
    if (window_leaves) {
      harness.ends.frames.close();
      harness.ends.commands = DecoderCommandSender();
      EXPECT_TRUE(harness.observed->wait_for_step(kStepEnded));
      EXPECT_EQ(harness.stats->frames.load(), 12u);
      EXPECT_EQ(harness.observed->notified(), 8);
    } else {
      EXPECT_EQ(harness.finish().size(), 12u);
      EXPECT_EQ(harness.observed->notified(), 12);
    }
  }
}

TEST(DecoderThread, ClosingTheCommandQueueEndsTheThreadQuietly) {
  testing::LogCapture log;
  Harness harness;
  ASSERT_TRUE(harness.observed->wait_for_step(kStepWaitCommand));
  EXPECT_TRUE(harness.finish().empty());
  EXPECT_EQ(harness.observed->steps(), (std::vector<std::uint32_t>{kStepBuild, kStepWaitCommand, kStepEnded}));
  EXPECT_EQ(log.lines().size(), 1u);  // the queue sizes only
}

TEST(DecoderThread, BFramesKeepTheTimeStampsOfTheirFeedOrder) {
  // Time stamps follow the order units are fed in; pictures leave in display
  // order, so with B-frames the stamps step back, which the probe reports.
  testing::LogCapture log;
  Harness harness;
  harness.send(Resize{320, 240});
  harness.send_stream("bframes.h264");
  const auto frames = harness.finish();
  // The decoder holds back the last two pictures for reordering until more
  // units come; a stream that ends is not drained.
  ASSERT_EQ(frames.size(), 22u);
  std::vector<std::int64_t> pts;
  for (const auto& frame : frames) pts.push_back(frame.pts);
  EXPECT_FALSE(std::is_sorted(pts.begin(), pts.end()));
  std::sort(pts.begin(), pts.end());
  EXPECT_EQ(std::adjacent_find(pts.begin(), pts.end()), pts.end());
  for (std::size_t i = 1; i < pts.size(); ++i) EXPECT_EQ((pts[i] - pts[0]) % 333'666, 0);
  EXPECT_FALSE(log.starting("[pts-解码] 回退 #").empty());
}

}  // namespace
}  // namespace corvix::viewer
