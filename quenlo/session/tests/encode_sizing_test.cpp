#include "session/encode_sizing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace quenlo::session {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Logs {
  std::vector<std::string> lines;
  LogSink sink() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

TEST(EncodeSize, TierChoiceFollowsTheTrials) {
  struct Case {
    const char* name;
    bool hardware;
    // Milliseconds per trial size; a size not listed fails its trial.
    std::map<std::pair<std::uint32_t, std::uint32_t>, double> ms;
    PictureSize expected;
    double expected_ms;
  };
  const Case cases[] = {
      {"software fits at two thirds", false, {{{2560, 1440}, 30}, {{1704, 960}, 20}, {{1280, 720}, 10}}, {1704, 960}, 20},
      {"software native within budget", false, {{{2560, 1440}, 26}}, {2560, 1440}, 26},
      {"hardware keeps native however slow", true, {{{2560, 1440}, 40}}, {2560, 1440}, 40},
      {"no tier fits: the last measured", false, {{{2560, 1440}, 60}, {{1704, 960}, 40}, {{1280, 720}, 30}}, {1280, 720}, 30},
      {"lower tiers fail: native, infinite", false, {{{2560, 1440}, 60}}, {2560, 1440}, kInf},
      {"a failed tier is skipped", false, {{{2560, 1440}, 60}, {{1280, 720}, 12}}, {1280, 720}, 12},
      {"native fails: native, infinite", false, {}, {2560, 1440}, kInf},
  };
  for (const auto& c : cases) {
    Logs logs;
    std::vector<PictureSize> tried;
    const auto trial = [&](PictureSize size) -> zembrik::Result<TrialResult> {
      tried.push_back(size);
      const auto it = c.ms.find({size.width, size.height});
      if (it == c.ms.end()) return zembrik::Error{"打不开"};
      return TrialResult{it->second, c.hardware};
    };
    const auto choice = choose_encode_size({2560, 1440}, trial, logs.sink());
    EXPECT_EQ(choice.size, c.expected) << c.name;
    EXPECT_EQ(choice.ms_per_frame, c.expected_ms) << c.name;
  }
  Logs logs;
  choose_encode_size({2560, 1440}, [](PictureSize size) -> zembrik::Result<TrialResult> {
    return TrialResult{size.width == 2560 ? 30.0 : 20.0, false};
  }, logs.sink());
  EXPECT_EQ(logs.lines, (std::vector<std::string>{"原生 2560x1440 实测 30.0 ms/帧（30fps 预算 26 ms）",
                                                   "降档 1704x960 实测 20.0 ms/帧"}));
}

TEST(EncodeSize, EncScaleKeepsMultiplesOfFour) {
  EXPECT_EQ(scaled_encode_size({1920, 1080}, 50), (PictureSize{960, 540}));
  EXPECT_EQ(scaled_encode_size({1918, 1078}, 75), (PictureSize{1436, 808}));
  EXPECT_EQ(scaled_encode_size({1920, 1080}, 1), (PictureSize{16, 16}));
  EXPECT_EQ(scaled_encode_size({1920, 1080}, 100), (PictureSize{1920, 1080}));
}

TEST(FrameRate, FromMeasuredOrForcedMilliseconds) {
  struct Case {
    double measured;
    const char* forced;
    std::uint32_t rate;
    const char* text;
  };
  const Case cases[] = {
      {5, "42", 20, "验证钩子 42 ms/帧"},
      {5, "0", 30, "实测 5.0 ms/帧"},
      {5, "-5", 30, "实测 5.0 ms/帧"},
      {5, "abc", 30, "实测 5.0 ms/帧"},
      {1, "", 30, "实测 1.0 ms/帧"},
      {200, "", 12, "实测 200.0 ms/帧"},
      {kInf, "", 12, "实测 inf ms/帧"},
      {25.5, "", 29, "实测 25.5 ms/帧"},
  };
  for (const auto& c : cases) {
    Logs logs;
    EXPECT_EQ(choose_frame_rate(c.measured, parse_forced_encode_ms(c.forced), logs.sink()), c.rate) << c.forced;
    ASSERT_EQ(logs.lines.size(), 1u);
    EXPECT_EQ(logs.lines[0], std::string("帧率自适应：") + c.text + " + 8 ms 开销 → 这台机器能稳定兑现 " +
                                 std::to_string(c.rate) + " fps（上限 30，下限 12）");
  }
}

TEST(Bitrate, GrowsWithPixelsAbove1080pWithinBounds) {
  struct Case {
    std::uint32_t rate;
    PictureSize size;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {3'000'000, {3840, 2160}, 12'000'000},
      {3'000'000, {1280, 720}, 3'000'000},
      {3'000'000, {2560, 1440}, 5'333'333},
      {100'000, {2560, 1440}, 400'000},
      {4'000'000'000u, {65535, 65535}, 12'000'000},
  };
  for (const auto& c : cases) EXPECT_EQ(bitrate_for_pixels(c.rate, c.size), c.expected) << c.size.width;
}

TEST(QualityStart, QualityFirstWhenTheTrialFitsSeventyPercent) {
  struct Case {
    zembrik::Result<TrialResult> trial;
    std::uint32_t value;
    const char* line;
  };
  const Case cases[] = {
      {TrialResult{23, false}, 0, "画质起步：画质优先实测 23.0 ms/帧（每帧预算 33 ms）→ 直接从画质优先起步，不等爬坡"},
      {TrialResult{24, false}, 100, "画质起步：画质优先实测 24.0 ms/帧 > 预算 33 ms 的 70% → 按速度优先起步，交给 5 秒爬坡"},
      {TrialResult{kInf, false}, 100, "画质起步：画质优先那一趟拿不到耗时 → 按速度优先起步"},
      {zembrik::Error{"坏了"}, 100, "画质起步：画质优先实测失败（坏了）→ 按速度优先起步"},
  };
  for (const auto& c : cases) {
    Logs logs;
    EXPECT_EQ(quality_start_value(c.trial, 30, logs.sink()), c.value) << c.line;
    EXPECT_EQ(logs.lines, std::vector<std::string>{c.line});
  }
  EXPECT_EQ(resolution_tier_line({1704, 960}, {2560, 1440}, 20, 100, 24, true),
            "分辨率档位：1704x960（桌面 2560x1440，实测 20.0 ms/帧）→ 起步画质/速度权衡 100（速度优先），稳态由实测爬坡"
            "决定，启动时预估大约能到 40（兼顾）支持运行中调画质");
}

TEST(ForcedFrameTimetable, ParsesSortsAndLooksUp) {
  const auto table = ForcedFrameTimetable::parse("30@10,5@2.5,0@20");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->added_ms(1), 0);
  EXPECT_EQ(table->added_ms(2.5), 5);
  EXPECT_EQ(table->added_ms(12), 30);
  EXPECT_EQ(table->added_ms(25), 0);
  for (const char* bad : {"", "5@1,", "5", "-1@2", "5@-2", "x@1", "5@1,@"})
    EXPECT_FALSE(ForcedFrameTimetable::parse(bad)) << bad;
}

}  // namespace
}  // namespace quenlo::session
