#include "session/quality_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenlo::session {
namespace {

using namespace std::chrono_literals;

struct FakeKnobs : EncoderKnobs {
  bool set_quality_vs_speed(std::uint32_t value) override {
    values.push_back(value);
    return accept_quality;
  }
  bool set_bitrate(std::uint32_t bits) override {
    bitrates.push_back(bits);
    return accept_bitrate;
  }
  bool accept_quality = true;
  bool accept_bitrate = true;
  std::vector<std::uint32_t> values;
  std::vector<std::uint32_t> bitrates;
};

struct RampFixture {
  explicit RampFixture(std::uint32_t start, std::uint32_t rate = 30, PictureSize size = {1920, 1080})
      : control({start, true, rate, size}, [this](std::string_view l) { logs.emplace_back(l); }, qvsmax_once),
        idr([this](std::string_view l) { logs.emplace_back(l); }) {}
  // `count` new frames of `ms` each, `every` apart, from `from`.
  void frames(int count, double ms, std::chrono::milliseconds every) {
    for (int i = 0; i < count; ++i) {
      control.ramp_step(ms, knobs, qvsmax, now);
      now += every;
    }
  }
  std::size_t lines_with(std::string_view text) const {
    std::size_t n = 0;
    for (const auto& l : logs) n += l.find(text) != std::string::npos;
    return n;
  }

  std::vector<std::string> logs;
  std::atomic<bool> qvsmax_once{false};
  QualityControl control;
  IdrRequests idr;
  FakeKnobs knobs;
  std::optional<std::uint32_t> qvsmax;
  QualityControl::Clock::time_point now = QualityControl::Clock::now();
};

TEST(QualityRamp, ThreeFramesOverBudgetJumpToSpeedFirstAndHoldOffTenSeconds) {
  RampFixture f(60);
  f.frames(2, 40, 33ms);
  EXPECT_EQ(f.control.value(), 60u);
  f.frames(1, 40, 33ms);
  EXPECT_EQ(f.control.value(), 100u);
  EXPECT_EQ(f.knobs.values, std::vector<std::uint32_t>{100});
  EXPECT_EQ(f.lines_with("画质过载保护：连续 3 帧超预算（本帧 40 ms > 每帧预算 33 ms）→ 画质/速度权衡 60 → 100"), 1u);
  // Light, full windows inside the hold-off do not step towards quality.
  f.frames(300, 5, 33ms);  // about 9.9 s
  EXPECT_EQ(f.control.value(), 100u);
  f.frames(100, 5, 33ms);  // past the hold-off: one step per window
  EXPECT_EQ(f.control.value(), 80u);
  EXPECT_EQ(f.lines_with("→ 画质/速度权衡 100 → 80"), 1u);
  EXPECT_EQ(f.lines_with("，满载样本）"), 1u);
}

TEST(QualityRamp, WindowDecisions) {
  struct Case {
    const char* name;
    std::uint32_t start;
    int frames;  // spread over one 5-second window, then one frame to decide
    double ms;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"light and full: towards quality", 60, 150, 10, 40},
      {"heavy: towards speed", 60, 150, 31, 80},
      {"between: stays", 60, 150, 20, 60},
      {"light but only 12 frames: stays", 60, 11, 10, 60},
      {"at most 7 frames: no decision", 60, 5, 31, 60},
      {"heavy at 90: capped at 100", 90, 150, 31, 100},
  };
  for (const auto& c : cases) {
    RampFixture f(c.start);
    f.frames(1, c.ms, 0ms);  // opens the first window
    const auto every = std::chrono::milliseconds(5000 / c.frames);
    f.frames(c.frames, c.ms, every);
    f.now = f.now + 50ms;
    f.frames(1, c.ms, 0ms);
    EXPECT_EQ(f.control.value(), c.expected) << c.name;
  }
}

TEST(QualityRamp, LightWindowWithFewFramesLogsThatItDoesNotCount) {
  RampFixture f(60);
  f.frames(1, 10, 0ms);
  f.frames(11, 10, 500ms);
  f.frames(1, 10, 0ms);
  EXPECT_EQ(f.control.value(), 60u);
  EXPECT_EQ(f.lines_with("画质爬坡：近 12 帧实测 10.0 ms/帧，有余量但这一窗只出了 12 帧（满载应 ≥90 帧）→ "
                         "轻载样本不作数，保持 60"),
            1u);
}

TEST(QualityRamp, RefusalStopsEveryLaterTry) {
  RampFixture f(60);
  f.knobs.accept_quality = false;
  f.frames(3, 40, 33ms);
  EXPECT_TRUE(f.control.unsupported());
  EXPECT_EQ(f.lines_with("画质爬坡：这台机器的编码器不支持运行中改画质"), 1u);
  f.frames(400, 40, 33ms);
  EXPECT_EQ(f.knobs.values.size(), 1u);
}

TEST(QualityPresets, SetRateBitrateAndFloor) {
  struct Case {
    const char* name;
    std::uint32_t preset;
    std::uint32_t measured_rate;
    PictureSize size;
    std::uint32_t rate;
    std::uint32_t bitrate;
    std::uint32_t floor;
  };
  const Case cases[] = {
      {"file first at 1080p", 4, 30, {1920, 1080}, 12, 600'000, 100},
      {"clear first on a 20 fps machine", 3, 20, {1920, 1080}, 20, 6'000'000, 0},
      {"clear first on a fast machine", 3, 30, {1920, 1080}, 24, 6'000'000, 0},
      {"smooth first at 4K", 1, 30, {3840, 2160}, 30, 6'000'000, 100},
      {"file first at 4K", 4, 30, {3840, 2160}, 12, 2'400'000, 100},
  };
  for (const auto& c : cases) {
    RampFixture f(60, c.measured_rate, c.size);
    f.control.apply_preset(c.preset, f.knobs, std::nullopt, f.idr);
    EXPECT_EQ(f.control.frame_rate(), c.rate) << c.name;
    EXPECT_EQ(f.control.frame_duration(), 10'000'000u / c.rate) << c.name;
    EXPECT_EQ(f.knobs.bitrates, std::vector<std::uint32_t>{c.bitrate}) << c.name;
    EXPECT_EQ(f.control.lower_bound(), c.floor) << c.name;
    EXPECT_EQ(f.idr.last_reason(), "画质/码率换档") << c.name;
  }
}

TEST(QualityPresets, FileFirstKeepsTheRampAtSpeedFirst) {
  RampFixture f(60);
  f.control.apply_preset(4, f.knobs, std::nullopt, f.idr);
  EXPECT_EQ(f.control.value(), 100u);
  f.frames(200, 5, 33ms);  // light and full windows
  EXPECT_EQ(f.control.value(), 100u);
  EXPECT_EQ(f.lines_with("画质档位 → 文件优先：12 fps ／ 目标码率 0.6 Mbps ／ 画质 锁在最速档 100"), 1u);
}

TEST(QualityPresets, UnknownPresetAndQvsmaxCap) {
  RampFixture f(60);
  f.control.apply_preset(7, f.knobs, std::nullopt, f.idr);
  EXPECT_EQ(f.logs, std::vector<std::string>{"画质档位 7 不认识 → 保持现状（30 fps）"});
  EXPECT_TRUE(f.knobs.bitrates.empty());

  f.knobs.accept_bitrate = false;
  f.control.apply_preset(1, f.knobs, 70u, f.idr);
  f.control.apply_preset(1, f.knobs, 70u, f.idr);
  EXPECT_EQ(f.control.value(), 70u);
  EXPECT_EQ(f.control.lower_bound(), 70u);
  EXPECT_EQ(f.lines_with("画质/速度上限：按 _proto_enc.txt 的 qvsmax=70 封顶"), 1u);
  EXPECT_EQ(f.lines_with("（编码器不支持运行中改码率，沿用构造时的值）"), 2u);

  RampFixture balanced(60);
  balanced.control.apply_preset(2, balanced.knobs, std::nullopt, balanced.idr);
  EXPECT_TRUE(balanced.knobs.values.empty());
  EXPECT_EQ(balanced.lines_with("画质 交给 5 秒爬坡"), 1u);
}

}  // namespace
}  // namespace quenlo::session
