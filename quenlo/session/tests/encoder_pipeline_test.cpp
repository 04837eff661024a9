#include "session/encoder_pipeline.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "decode/h264_test_decoder.h"
#include "session/pipeline_settings.h"
#include "session/static_period.h"

namespace quenlo::session {
namespace {

using namespace std::chrono_literals;

constexpr PictureSize kDesktop{320, 240};

// A desktop picture that differs from frame to frame: a bright bar moving down.
std::vector<std::uint8_t> desktop_picture(std::uint32_t frame) {
  std::vector<std::uint8_t> pixels(std::size_t{kDesktop.width} * kDesktop.height * 4, 40);
  for (std::uint32_t r = 0; r < kDesktop.height; ++r)
    for (std::uint32_t c = 0; c < kDesktop.width; ++c) {
      std::uint8_t* p = &pixels[(std::size_t{r} * kDesktop.width + c) * 4];
      const bool bar = (r / 16) == frame % (kDesktop.height / 16);
      p[0] = bar ? 230 : static_cast<std::uint8_t>(c);
      p[1] = bar ? 230 : static_cast<std::uint8_t>(r);
      p[2] = bar ? 230 : 90;
      p[3] = 255;
    }
  return pixels;
}

// Lets a test keep a picture inside the encoder (on the encoder's thread)
// while the session goes on.
struct EncoderHold {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  int inside = 0;
  // The time of each picture that went in; the picture counts at which a keyframe was asked for.
  std::vector<std::int64_t> times;
  std::vector<std::size_t> keyframes_asked;

  void hold() {
    std::lock_guard lock(mutex);
    held = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      held = false;
    }
    changed.notify_all();
  }
  bool picture_inside() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [this] { return inside > 0; });
  }
};

// libx264 behind the hold.
class HeldEncoder final : public enc::EncoderBackend {
 public:
  HeldEncoder(enc::VideoEncoder real, EncoderHold& hold) : real_(std::move(real)), hold_(hold) {}
  zembrik::Result<std::vector<enc::Packet>> encode_nv12(std::span<const std::uint8_t> picture, std::size_t stride,
                                                        std::int64_t time, std::int64_t duration) override {
    {
      std::unique_lock lock(hold_.mutex);
      hold_.times.push_back(time);
      ++hold_.inside;
      hold_.changed.notify_all();
      hold_.changed.wait_for(lock, 5s, [this] { return !hold_.held; });
      --hold_.inside;
    }
    return real_.encode_nv12(picture, stride, time, duration);
  }
  zembrik::Result<std::vector<enc::Packet>> drain() override { return real_.drain(); }
  bool set_bitrate(std::uint32_t bits) override { return real_.set_bitrate(bits); }
  bool force_keyframe() override {
    std::lock_guard lock(hold_.mutex);
    hold_.keyframes_asked.push_back(hold_.times.size());
    return real_.force_keyframe();
  }
  bool set_quality_vs_speed(std::uint32_t value) override { return real_.set_quality_vs_speed(value); }
  std::optional<std::int64_t> last_output_time() const override { return real_.last_output_time(); }

 private:
  enc::VideoEncoder real_;
  EncoderHold& hold_;
};

struct PipelineFixture {
  explicit PipelineFixture(EncoderHold* hold = nullptr) {
    setenv("PROTO_NO_QSV", "1", 1);
    PipelineEnvironment env{
        [this, hold](const enc::EncoderRequest& request) -> zembrik::Result<enc::VideoEncoder> {
          requests.push_back(request);
          auto real = enc::open_encoder(request, {report, [](std::string_view) {}});
          if (!real || !hold) return real;
          enc::VideoEncoder::Description described{real.value().name(), real.value().codec(), real.value().width(),
                                                   real.value().height(), false};
          return enc::VideoEncoder(described, std::make_unique<HeldEncoder>(std::move(real).value(), *hold));
        },
        report,
        [this](std::string_view line) { logs.emplace_back(line); },
    };
    env.clock = [this] { return now; };
    env.qvsmax_line_written = &qvsmax_once;
    env.ring_depth = ring_depth_from(std::nullopt);
    auto built = EncoderPipeline::build(kDesktop, std::move(env));
    if (!built) ADD_FAILURE() << built.error();
    else pipeline = std::move(built).value();
  }
  zembrik::Status feed(std::uint32_t frame) { return feed_pixels(desktop_picture(frame)); }
  zembrik::Status feed_pixels(const std::vector<std::uint8_t>& pixels) {
    now += 33ms;
    return pipeline->feed_new_frame({pixels, std::size_t{kDesktop.width} * 4, kDesktop.width, kDesktop.height});
  }
  std::vector<QueuedAccessUnit> take_all() {
    std::vector<QueuedAccessUnit> units;
    while (auto unit = queue.take(0ms)) units.push_back(std::move(*unit));
    return units;
  }
  std::size_t lines_with(std::string_view text) const {
    std::size_t n = 0;
    for (const auto& l : logs) n += l.find(text) != std::string::npos;
    return n;
  }

  std::ostringstream report;
  std::vector<std::string> logs;
  std::vector<enc::EncoderRequest> requests;
  std::atomic<bool> qvsmax_once{false};
  SteadyTime now = std::chrono::steady_clock::now();
  SenderQueue queue{64};
  std::unique_ptr<EncoderPipeline> pipeline;
};

TEST(EncoderPipeline, BuildsAtTheDesktopSizeAndStreamsDecodablePictures) {
  PipelineFixture f;
  ASSERT_TRUE(f.pipeline);
  EXPECT_EQ(f.pipeline->encode_size(), kDesktop);
  EXPECT_EQ(f.lines_with("编码器选定："), 1u);
  EXPECT_EQ(f.lines_with("（桌面 320x240"), 2u);  // the tier line and the selection line
  EXPECT_EQ(f.lines_with("输出 ring 开 3 份"), 1u);
  f.pipeline->attach_queue(&f.queue);

  for (std::uint32_t frame = 0; frame < 12; ++frame) {
    ASSERT_TRUE(f.feed(frame));
    ASSERT_TRUE(f.pipeline->catch_up_refeed());
  }
  EXPECT_TRUE(f.pipeline->first_picture_out());
  EXPECT_EQ(f.lines_with("首帧画面压出来了："), 1u);
  const auto units = f.take_all();
  ASSERT_GE(units.size(), 12u);
  EXPECT_TRUE(units.front().is_keyframe);

  std::ostringstream decoder_report;
  auto decoder = decode::H264TestDecoder::open(kDesktop.width, kDesktop.height, decoder_report);
  ASSERT_TRUE(decoder) << decoder.error();
  std::size_t pictures = 0;
  // Each unit whole, as the viewer feeds it: its pictures end with their delimiter.
  for (const auto& unit : units) {
    std::vector<std::uint8_t> packet;
    for (const auto& buffer : unit.buffers) packet.insert(packet.end(), buffer.begin(), buffer.end());
    auto decoded = decoder.value().decode(packet, 0, 0);
    ASSERT_TRUE(decoded) << decoded.error();
    pictures += decoded.value().size();
  }
  auto rest = decoder.value().drain();
  ASSERT_TRUE(rest);
  pictures += rest.value().size();
  EXPECT_GE(pictures, 12u);
}

TEST(EncoderPipeline, RequestedIdrComesOutAsTheNextKeyframe) {
  PipelineFixture f;
  ASSERT_TRUE(f.pipeline);
  f.pipeline->attach_queue(&f.queue);
  for (std::uint32_t frame = 0; frame < 4; ++frame) {
    ASSERT_TRUE(f.feed(frame));
    ASSERT_TRUE(f.pipeline->catch_up_refeed());
  }
  f.take_all();
  const auto requested_before = f.pipeline->gate().counters().req;
  f.pipeline->request_idr("控制端主动请求关键帧");
  for (std::uint32_t frame = 4; frame < 8; ++frame) {
    ASSERT_TRUE(f.feed(frame));
    ASSERT_TRUE(f.pipeline->catch_up_refeed());
  }
  bool keyframe = false;
  for (const auto& unit : f.take_all()) keyframe = keyframe || unit.is_keyframe;
  EXPECT_TRUE(keyframe);
  EXPECT_EQ(f.pipeline->gate().counters().req, requested_before + 1);
  EXPECT_EQ(f.lines_with("src=控制端主动请求关键帧"), 1u);
}

std::size_t pictures_in(const std::vector<QueuedAccessUnit>& units) {
  std::size_t n = 0;
  for (const auto& unit : units) n += unit.has_slice;
  return n;
}

TEST(EncoderPipeline, TheNextPictureIsTakenWhileTheEncoderStillHoldsThePreviousOne) {
  EncoderHold hold;
  PipelineFixture f(&hold);
  ASSERT_TRUE(f.pipeline);
  f.pipeline->attach_queue(&f.queue);
  const std::size_t before = hold.times.size();  // the trial encodes of the build
  for (std::uint32_t frame = 0; frame < 6; ++frame) {
    hold.hold();
    ASSERT_TRUE(f.feed(frame));
    // The feed came back with its picture still inside the encoder.
    ASSERT_TRUE(hold.picture_inside());
    EXPECT_TRUE(f.pipeline->encoding());
    EXPECT_FALSE(f.pipeline->caught_up());
    EXPECT_EQ(f.pipeline->next_frame_wait_ms(), 1000 / f.pipeline->quality().frame_rate());
    // Meanwhile the session captures the next picture; the held one has not left.
    const auto next = desktop_picture(frame + 1);
    EXPECT_EQ(f.take_all().size(), 0u);
    hold.release();
    ASSERT_TRUE(f.pipeline->settle());
    // Each picture leaves before the next goes in.
    EXPECT_EQ(pictures_in(f.take_all()), 1u) << "picture " << frame;
  }
  std::lock_guard lock(hold.mutex);
  ASSERT_EQ(hold.times.size() - before, 6u);
  for (std::size_t i = before + 1; i < hold.times.size(); ++i) EXPECT_GT(hold.times[i], hold.times[i - 1]);
}

TEST(EncoderPipeline, KeyframeRequestsSizeChangesAndTheEndAcrossThePictureInFlight) {
  EncoderHold hold;
  PipelineFixture f(&hold);
  ASSERT_TRUE(f.pipeline);
  f.pipeline->attach_queue(&f.queue);
  for (std::uint32_t frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(f.feed(frame));
    ASSERT_TRUE(f.pipeline->catch_up_refeed());
  }
  f.take_all();

  // A keyframe asked for while picture 3 is in the encoder goes to picture 4.
  hold.hold();
  ASSERT_TRUE(f.feed(3));
  ASSERT_TRUE(hold.picture_inside());
  f.pipeline->request_idr("控制端主动请求关键帧");
  hold.release();
  ASSERT_TRUE(f.feed(4));
  ASSERT_TRUE(f.pipeline->settle());
  auto units = f.take_all();
  ASSERT_EQ(pictures_in(units), 2u);
  EXPECT_FALSE(units.front().is_keyframe);
  EXPECT_TRUE(units.back().is_keyframe);
  {
    std::lock_guard lock(hold.mutex);
    ASSERT_FALSE(hold.keyframes_asked.empty());
    EXPECT_EQ(hold.keyframes_asked.back(), hold.times.size() - 1);  // asked just before picture 4 went in
  }

  // A picture of another size is refused; the one in flight still comes out.
  hold.hold();
  ASSERT_TRUE(f.feed(5));
  ASSERT_TRUE(hold.picture_inside());
  const std::vector<std::uint8_t> larger(std::size_t{kDesktop.width + 16} * kDesktop.height * 4, 90);
  EXPECT_FALSE(f.pipeline->feed_new_frame({larger, std::size_t{kDesktop.width + 16} * 4, kDesktop.width + 16,
                                           kDesktop.height}));
  EXPECT_TRUE(f.pipeline->encoding());
  hold.release();
  ASSERT_TRUE(f.pipeline->settle());
  EXPECT_EQ(pictures_in(f.take_all()), 1u);

  // A rebuild takes the picture in flight out of the old encoder first.
  hold.hold();
  ASSERT_TRUE(f.feed(6));
  ASSERT_TRUE(hold.picture_inside());
  hold.release();
  ASSERT_TRUE(f.pipeline->rebuild_in_place());
  EXPECT_FALSE(f.pipeline->encoding());
  EXPECT_GE(pictures_in(f.take_all()), 1u);
  ASSERT_TRUE(f.feed(7));
  ASSERT_TRUE(f.pipeline->settle());
  units = f.take_all();
  ASSERT_EQ(pictures_in(units), 1u);
  EXPECT_TRUE(units.back().is_keyframe);

  // The end: the picture in flight and what the encoder still held are delivered.
  hold.hold();
  ASSERT_TRUE(f.feed(8));
  ASSERT_TRUE(hold.picture_inside());
  hold.release();
  ASSERT_TRUE(f.pipeline->drain_encoder());
  EXPECT_FALSE(f.pipeline->encoding());
  EXPECT_EQ(pictures_in(f.take_all()), 1u);
  EXPECT_TRUE(f.pipeline->caught_up());
}

TEST(EncoderPipeline, PacesANewPictureByTheLastFeedNotByTheSlotsTimeOutsMovedOn) {
  PipelineFixture f;
  ASSERT_TRUE(f.pipeline);
  const auto period = std::chrono::milliseconds(1000 / f.pipeline->quality().frame_rate());
  EXPECT_FALSE(f.pipeline->until_feed_due());  // nothing fed yet
  ASSERT_TRUE(f.feed(0));
  f.now += 5ms;
  const auto wait = f.pipeline->until_feed_due();
  ASSERT_TRUE(wait);
  EXPECT_GE(*wait, period - 6ms);
  EXPECT_LE(*wait, period - 5ms);
  // Capture time-outs move the frame slot on, a period each, well ahead of
  // the clock; a change that comes one period after the feed still goes at once.
  for (int i = 0; i < 5; ++i) f.pipeline->note_capture_timeout();
  f.now += period;
  EXPECT_FALSE(f.pipeline->until_feed_due());
}

TEST(EncoderPipeline, ResendsOnlyAStashedPictureAndAtMostEvery200Ms) {
  PipelineFixture f;
  ASSERT_TRUE(f.pipeline);
  f.pipeline->attach_queue(&f.queue);
  f.pipeline->resend_last_picture();  // nothing came out yet
  EXPECT_EQ(f.pipeline->resends(), 0u);
  for (std::uint32_t frame = 0; frame < 4; ++frame) {
    ASSERT_TRUE(f.feed(frame));
    ASSERT_TRUE(f.pipeline->catch_up_refeed());
  }
  ASSERT_TRUE(f.pipeline->caught_up());
  f.take_all();
  f.pipeline->resend_last_picture();
  f.now += 150ms;
  f.pipeline->resend_last_picture();
  EXPECT_EQ(f.pipeline->resends(), 1u);
  f.now += 60ms;
  f.pipeline->resend_last_picture();
  EXPECT_EQ(f.pipeline->resends(), 2u);
  const auto units = f.take_all();
  ASSERT_EQ(units.size(), 2u);
  EXPECT_FALSE(units[0].is_keyframe);
  EXPECT_TRUE(units[0].has_slice);
}

TEST(EncoderPipeline, RebuildOpensH264AtTheSameSizeAndAsksForAnIdr) {
  PipelineFixture f;
  ASSERT_TRUE(f.pipeline);
  f.pipeline->attach_queue(&f.queue);
  ASSERT_TRUE(f.feed(0));
  ASSERT_TRUE(f.pipeline->catch_up_refeed());
  f.pipeline->switch_codec(desk_protocol::VideoCodec::hevc);
  EXPECT_EQ(f.requests.back().codec, desk_protocol::VideoCodec::hevc);
  if (f.pipeline->encoder().codec() == desk_protocol::VideoCodec::hevc) {
    EXPECT_EQ(f.lines_with("src=codec 切换重建"), 1u);
    EXPECT_EQ(f.lines_with("已切到 HEVC"), 1u);
  } else {  // no HEVC encoder here: the session stays on H.264
    EXPECT_EQ(f.lines_with("codec 切换未成（这台机器给不出HEVC编码器（select 内部回落到了 H.264）—— 保持原管线）"), 1u);
  }
  const auto opened = f.requests.size();
  f.pipeline->switch_codec(f.pipeline->encoder().codec());  // the codec in use: nothing to do
  EXPECT_EQ(f.requests.size(), opened);
  f.pipeline->consecutive_feed_failures = 3;
  ASSERT_TRUE(f.pipeline->rebuild_in_place());
  EXPECT_EQ(f.requests.back().codec, desk_protocol::VideoCodec::h264);
  EXPECT_EQ(f.requests.back().width, kDesktop.width);
  EXPECT_EQ(f.pipeline->encoder().codec(), desk_protocol::VideoCodec::h264);
  EXPECT_EQ(f.pipeline->consecutive_feed_failures, 0u);
  EXPECT_EQ(f.lines_with("编码管线原地重建：源 320x240 → 编码 320x240"), 1u);
  f.take_all();
  ASSERT_TRUE(f.feed(1));
  ASSERT_TRUE(f.pipeline->catch_up_refeed());
  const auto units = f.take_all();
  ASSERT_FALSE(units.empty());
  EXPECT_TRUE(units.front().is_keyframe || !units.front().has_slice);
}

TEST(EncoderPipeline, NextFrameWaitFollowsTheFrameSlot) {
  PipelineFixture f;
  ASSERT_TRUE(f.pipeline);
  const auto interval = 1000 / f.pipeline->quality().frame_rate();
  EXPECT_EQ(f.pipeline->next_frame_wait_ms(), interval);  // nothing out yet
  for (std::uint32_t frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(f.feed(frame));
    ASSERT_TRUE(f.pipeline->catch_up_refeed());
  }
  ASSERT_TRUE(f.pipeline->caught_up());
  const auto wait = f.pipeline->next_frame_wait_ms();
  EXPECT_GE(wait, 1u);
  EXPECT_LE(wait, interval + 1);
  f.now += 1s;  // the slot has passed and nothing was resent
  EXPECT_EQ(f.pipeline->next_frame_wait_ms(), 1u);
}

// A static desktop after four new pictures that all came out.
void settle(PipelineFixture& f) {
  f.pipeline->attach_queue(&f.queue);
  for (std::uint32_t frame = 0; frame < 4; ++frame) {
    ASSERT_TRUE(f.feed(frame));
    ASSERT_TRUE(f.pipeline->catch_up_refeed());
  }
  ASSERT_TRUE(f.pipeline->caught_up());
  ASSERT_TRUE(f.pipeline->first_picture_out());
  f.take_all();
}

bool any_keyframe(const std::vector<QueuedAccessUnit>& units) {
  for (const auto& unit : units)
    if (unit.is_keyframe) return true;
  return false;
}

TEST(StaticPeriod, ViewerKeyframeRequestSoonAfterAFullFrameIsAnsweredWithAPFrame) {
  PipelineFixture f;
  ASSERT_TRUE(f.pipeline);
  settle(f);
  const auto idr_out = f.pipeline->gate().last_idr_out();
  ASSERT_TRUE(idr_out);
  StaticPeriod period;
  f.now = *idr_out + 500ms;
  ASSERT_TRUE(period.step(*f.pipeline, true));
  EXPECT_EQ(f.pipeline->gate().counters().reqdup_held, 1u);
  EXPECT_FALSE(any_keyframe(f.take_all()));

  f.now = *idr_out + 1500ms;
  ASSERT_TRUE(period.step(*f.pipeline, true));
  EXPECT_EQ(f.lines_with("控制端要关键帧 → 用上一帧重编一个 IDR"), 1u);
  ASSERT_TRUE(f.pipeline->catch_up_refeed());
  EXPECT_TRUE(any_keyframe(f.take_all()));
}

TEST(StaticPeriod, LongIdlenessReencodesOneIdrThenResends) {
  PipelineFixture f;
  ASSERT_TRUE(f.pipeline);
  settle(f);
  StaticPeriod period;
  f.now += 200ms;
  ASSERT_TRUE(period.step(*f.pipeline, false));  // a resend of the last P frame
  EXPECT_EQ(f.pipeline->resends(), 1u);
  EXPECT_EQ(period.periodic_idrs(), 0u);

  f.now += 15s;
  ASSERT_TRUE(period.step(*f.pipeline, false));
  EXPECT_EQ(period.periodic_idrs(), 1u);
  EXPECT_EQ(f.lines_with("桌面长时间静止 → 每 15000 毫秒主动重编一个 IDR"), 1u);
  for (int i = 0; i < 5 && !f.pipeline->caught_up(); ++i) {
    f.now += 40ms;
    ASSERT_TRUE(period.step(*f.pipeline, false));
  }
  EXPECT_TRUE(any_keyframe(f.take_all()));
  f.now += 15s + 300ms;
  ASSERT_TRUE(period.step(*f.pipeline, false));
  EXPECT_EQ(period.periodic_idrs(), 2u);
  EXPECT_EQ(f.lines_with("桌面长时间静止"), 1u);  // the explanation is written once
}

// A picture that stays still after a change is re-fed, evenly spaced, before
// the period goes back to resending: the encoder refines what motion blurred.
TEST(StaticPeriod, AStillPictureAfterAChangeIsRefedBeforeResends) {
  PipelineFixture f;
  ASSERT_TRUE(f.pipeline);
  settle(f);
  StaticPeriod period;
  f.now += 200ms;
  ASSERT_TRUE(period.step(*f.pipeline, false));
  EXPECT_EQ(f.pipeline->resends(), 1u) << "a picture that just changed is only resent";
  f.take_all();
  f.now += 400ms;
  int refeeds = 0;
  for (int step = 0; step < 400 && f.pipeline->resends() == 1; ++step) {
    ASSERT_TRUE(period.step(*f.pipeline, false));
    refeeds += static_cast<int>(f.take_all().size());
    f.now += 25ms;
  }
  EXPECT_EQ(f.lines_with("画面变化后静止下来 → 把最后一帧再喂 100 次"), 1u);
  EXPECT_GE(refeeds, 99) << "each re-feed comes out as a frame";
  EXPECT_EQ(f.pipeline->resends(), 2u) << "then the resends take over";
  // A new picture settles again.
  ASSERT_TRUE(f.feed(9));
  ASSERT_TRUE(f.pipeline->catch_up_refeed());
  f.take_all();
  f.now += 600ms;
  ASSERT_TRUE(period.step(*f.pipeline, false));
  EXPECT_FALSE(f.take_all().empty());
  EXPECT_EQ(f.pipeline->resends(), 2u);
}

TEST(CodecSwitch, H264KeepsAtMost1920Columns) {
  struct Case {
    desk_protocol::VideoCodec codec;
    PictureSize desktop;
    PictureSize expected;
  };
  const Case cases[] = {
      {desk_protocol::VideoCodec::h264, {2560, 1440}, {1920, 1080}},
      {desk_protocol::VideoCodec::h264, {3840, 2160}, {1920, 1080}},
      {desk_protocol::VideoCodec::h264, {3440, 1440}, {1892, 792}},
      {desk_protocol::VideoCodec::h264, {1920, 1080}, {1920, 1080}},
      {desk_protocol::VideoCodec::hevc, {3840, 2160}, {3840, 2160}},
      {desk_protocol::VideoCodec::h264, {192000, 30}, {1920, 16}},
  };
  for (const auto& c : cases) EXPECT_EQ(codec_switch_size(c.codec, c.desktop), c.expected) << c.desktop.width;
}

TEST(PipelineSettings, RingDepthAndDiagSwitch) {
  struct Depth {
    std::optional<std::string> text;
    std::size_t depth;
  };
  for (const auto& c : {Depth{std::nullopt, 3}, Depth{"0", 3}, Depth{"abc", 3}, Depth{"-3", 3}, Depth{"", 3},
                        Depth{"1", 1}, Depth{"+5", 5}, Depth{"40", 16}, Depth{"99999999999999999999999", 3}})
    EXPECT_EQ(ring_depth_from(c.text), c.depth) << c.text.value_or("unset");

  struct Diag {
    std::optional<std::string_view> text;
    bool on;
    const char* line;
  };
  const Diag cases[] = {
      {std::nullopt, false,
       "诊断开关：默认（没有 _proto_diag.txt）—— 只打每 10 秒一条 IDR-SUM 摘要；要逐帧现场就在 exe 同目录放 diag=1"},
      {"diag = ON\n", true, "诊断开关：按 _proto_diag.txt 跑 —— 逐帧现场日志 = 开"},
      {"diag=1\ndiag=off\n", false, "诊断开关：按 _proto_diag.txt 跑 —— 逐帧现场日志 = 关"},
      {"Diag=1\n", false, "诊断开关：!! _proto_diag.txt 里的内容认不出来（要写 `diag=1` 或 `diag=0`）→ 按默认关跑"},
      {"diag=maybe\n", false, "诊断开关：!! _proto_diag.txt 里的内容认不出来（要写 `diag=1` 或 `diag=0`）→ 按默认关跑"},
  };
  for (const auto& c : cases) {
    const auto lines = c.text ? std::optional(support::parse_settings(*c.text)) : std::nullopt;
    const auto diag = parse_diag_switch(lines);
    EXPECT_EQ(diag.on, c.on) << c.line;
    EXPECT_EQ(diag.line, c.line);
  }
}

}  // namespace
}  // namespace quenlo::session
