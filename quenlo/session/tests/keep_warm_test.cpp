#include "session/keep_warm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/access_unit.h"

namespace quenlo::session {
namespace {

using namespace std::chrono_literals;
using State = PadSetting::State;

TEST(PadSetting, FirstDecidingLine) {
  struct Case {
    std::optional<std::string> text;
    PadSetting expected;
  };
  const Case cases[] = {
      {std::nullopt, {State::missing, 0}},
      {"OFF\n", {State::off, 0}},
      {"# note\nOff\n", {State::off, 0}},
      {"  100  \r\n", {State::number, 12'500}},
      {"+99", {State::number, 12'375}},
      {"999\n", {State::number, 124'875}},
      {"+999\n", {State::number, 124'875}},
      {"-5\n", {State::invalid, 0}},
      {"5k\n", {State::invalid, 0}},
      {"1e3\n", {State::invalid, 0}},
      {"+\n", {State::invalid, 0}},
      {"0\n", {State::number, 0}},
      {"5000\n", {State::number, 512'000}},
      {"99999999999999999999999\n", {State::invalid, 0}},
      {"# only a comment\n\n", {State::invalid, 0}},
      {"200\noff\n", {State::number, 25'000}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pad_setting(c.text), c.expected) << c.text.value_or("missing");
}

TEST(FillerUnit, CarriesTheCodecsOwnFillerNalAndNoPicture) {
  struct Case {
    desk_protocol::VideoCodec codec;
    std::uint64_t rate;
    std::size_t size;
  };
  for (const auto& c :
       {Case{desk_protocol::VideoCodec::h264, 12'500, 1'505}, Case{desk_protocol::VideoCodec::h264, 512'000, 61'445},
        Case{desk_protocol::VideoCodec::hevc, 12'500, 1'506},
        Case{desk_protocol::VideoCodec::h264, 10'000'000, 65'541}}) {
    const auto unit = filler_unit(c.rate, c.codec);
    ASSERT_EQ(unit.buffers.size(), 1u);
    EXPECT_EQ(unit.buffers[0].size(), c.size) << c.rate;
    EXPECT_FALSE(unit.is_keyframe);
    EXPECT_FALSE(unit.has_slice);
    const auto nals = desk_protocol::split_nal_units(unit.buffers[0], c.codec);
    ASSERT_EQ(nals.size(), 1u);
    EXPECT_EQ(nals[0].type, c.codec == desk_protocol::VideoCodec::hevc ? 38 : 12);
    const auto facts = scan_access_unit(unit.buffers, c.codec);
    EXPECT_FALSE(facts.has_slice);
    EXPECT_FALSE(facts.has_keyframe);
    EXPECT_EQ(unit.buffers[0].back(), 0xff);
  }
}

struct KeepWarmFixture {
  KeepWarmFixture()
      : keep_warm("/agent/_proto_pad.txt", [this] { return file; }, [this](std::string_view l) { logs.emplace_back(l); }) {
    view.queue = &queue;
    view.new_frames = 5;
    view.last_change = origin;
    view.last_byte_change = origin;
  }
  void step_at(std::chrono::milliseconds at) { keep_warm.step(view, origin + at); }

  std::optional<std::string> file;
  std::vector<std::string> logs;
  SenderQueue queue{1000};
  KeepWarmView view;
  std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
  KeepWarm keep_warm;
};

TEST(KeepWarm, WithoutTheFileNothingIsSent) {
  KeepWarmFixture f;
  for (int ms = 500; ms < 5000; ms += 100) f.step_at(std::chrono::milliseconds(ms));
  EXPECT_EQ(f.queue.size(), 0u);
  EXPECT_EQ(f.logs, std::vector<std::string>{"静止期保温：没有 _proto_pad.txt → 用默认目标 0 kbps（写这个文件可现场调，不用"
                                             "重编） —— 配置文件 /agent/_proto_pad.txt"});
}

TEST(KeepWarm, FillsAtMostEvery120MsOnlyWhileStaticAndFlowing) {
  KeepWarmFixture f;
  f.file = "100\n";
  f.step_at(300ms);  // the picture changed 300 ms ago
  EXPECT_EQ(f.queue.size(), 0u);
  f.step_at(400ms);
  f.step_at(450ms);
  f.step_at(520ms);
  EXPECT_EQ(f.queue.size(), 2u);
  EXPECT_EQ(f.keep_warm.filler_bytes(), 2u * 1'505);
  f.step_at(3000ms);  // 3 s after the bytes last changed: the stream stalled
  EXPECT_EQ(f.queue.size(), 2u);
  EXPECT_EQ(f.logs.front(), "静止期保温：按 _proto_pad.txt 的目标 100 kbps 保温 —— 配置文件 /agent/_proto_pad.txt");
  EXPECT_EQ(f.logs.back(), "静止期保温：实垫 0 kbps（1 帧 / 1505 字节，队列满丢弃 0）—— 目标 100 kbps");
}

TEST(KeepWarm, RereadsTheFileAboutOncePerSecond) {
  KeepWarmFixture f;
  f.file = "100\n";
  f.view.last_byte_change = f.origin + 60s;
  f.step_at(500ms);
  f.file = "200\n";
  f.step_at(1000ms);
  EXPECT_EQ(f.keep_warm.target(), 12'500u);
  f.step_at(1500ms);
  EXPECT_EQ(f.keep_warm.target(), 25'000u);
  EXPECT_EQ(f.logs.size(), 2u);  // a new number changes nothing in the log but the report
  f.file = "off";
  f.step_at(2600ms);
  EXPECT_EQ(f.keep_warm.target(), 0u);
  EXPECT_EQ(f.logs.back(), "静止期保温：配置为 off → 保温关闭（静止期码流会掉回 300 B/s） —— 配置文件 /agent/_proto_pad.txt");
}

TEST(KeepWarm, FullQueueCountsDropsAndTheReportComesEveryTenSeconds) {
  KeepWarmFixture f;
  SenderQueue small(1);
  f.view.queue = &small;
  f.file = "100";
  f.view.last_byte_change = f.origin + 60s;
  for (int ms = 400; ms <= 10'600; ms += 120) f.step_at(std::chrono::milliseconds(ms));
  EXPECT_EQ(f.keep_warm.filler_units(), 1u);
  EXPECT_GT(f.keep_warm.dropped_units(), 80u);
  std::size_t reports = 0;
  for (const auto& l : f.logs) reports += l.rfind("静止期保温：实垫 ", 0) == 0;
  EXPECT_EQ(reports, 2u);
}

}  // namespace
}  // namespace quenlo::session
