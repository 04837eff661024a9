#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>

#include "encode/av_encoder.h"
#include "encode/open_encoder.h"
#include "encode/tests/fake_vpl_state.h"
#include "tests/support/build_path.h"

namespace quenlo::enc {
namespace {

EncoderTuning fixed_tuning(std::uint32_t fps, std::uint32_t bitrate) {
  EncoderTuning tuning;
  tuning.fps = fps;
  tuning.bitrate = bitrate;
  tuning.quality = 0;
  return tuning;
}

struct Selection {
  std::ostringstream out;
  std::vector<std::string> tune;
  EncoderPlaces places{out, [this](std::string_view line) { tune.emplace_back(line); }, "/nonexistent/libvpl.so.2",
                       fixed_tuning};
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(OpenEncoder, FallsBackFromMissingQuickSyncToTheSoftwareCandidates) {
  if (!av_encoder_present("libx264")) GTEST_SKIP();
  unsetenv("PROTO_NO_QSV");
  Selection selection;
  auto encoder =
      open_encoder({desk_protocol::VideoCodec::h264, 1280, 720, 30, 6'000'000, std::nullopt}, selection.places);
  ASSERT_TRUE(encoder) << encoder.error();
  const std::string out = selection.out.str();
  EXPECT_TRUE(contains(out, "  QSV（/nonexistent/libvpl.so.2）不可用：dlopen(/nonexistent/libvpl.so.2) 失败")) << out;
  EXPECT_TRUE(contains(out, "，回落 MF 候选\n")) << out;
  EXPECT_TRUE(contains(out, "\n=== P0 ② H.264 编码器候选 ===\n  [软件] x264 H.264 Encoder (libavcodec libx264)\n"));
  EXPECT_TRUE(contains(out, "\n=== 选定 x264 H.264 Encoder (libavcodec libx264)（软件）1280x720 ===\n")) << out;
  EXPECT_EQ(encoder.value().frame_len(), 1'382'400u);
  EXPECT_FALSE(encoder.value().is_hardware());
  EXPECT_EQ(encoder.value().codec(), desk_protocol::VideoCodec::h264);
  EXPECT_FALSE(selection.tune.empty());
}

TEST(OpenEncoder, PrefersQuickSyncWhenTheRuntimeWorks) {
  unsetenv("PROTO_NO_QSV");
  Selection selection;
  selection.places.vpl_library = zembrik::testing::build_path(FAKE_VPL_PATH);
  auto encoder =
      open_encoder({desk_protocol::VideoCodec::hevc, 1920, 1080, 30, 6'000'000, std::nullopt}, selection.places);
  ASSERT_TRUE(encoder) << encoder.error();
  EXPECT_EQ(encoder.value().name(), "Intel Quick Sync Video HEVC (libvpl)");
  EXPECT_TRUE(encoder.value().is_hardware());
  EXPECT_EQ(encoder.value().height(), 1088u);
  EXPECT_EQ(encoder.value().frame_len(), 1920u * 1088 * 3 / 2);
  EXPECT_TRUE(contains(selection.out.str(), "\n=== 选定 Intel Quick Sync Video·HEVC（VPL/" +
                                                zembrik::testing::build_path(FAKE_VPL_PATH) +
                                                "）1920x1088（裁 1920x1080）===\n"))
      << selection.out.str();
}

TEST(OpenEncoder, SkipsQuickSyncForAFilterOrTheVariable) {
  if (!av_encoder_present("libx264")) GTEST_SKIP();
  struct Case {
    std::string name;
    std::optional<std::string> filter;
    const char* no_qsv;
  };
  for (const Case& c : {Case{"empty filter", std::string(), nullptr}, Case{"name filter", std::string("x264"), nullptr},
                        Case{"empty PROTO_NO_QSV", std::nullopt, ""}}) {
    SCOPED_TRACE(c.name);
    if (c.no_qsv) {
      setenv("PROTO_NO_QSV", c.no_qsv, 1);
    } else {
      unsetenv("PROTO_NO_QSV");
    }
    Selection selection;
    selection.places.vpl_library = zembrik::testing::build_path(FAKE_VPL_PATH);  // would be chosen if tried
    auto encoder = open_encoder({desk_protocol::VideoCodec::h264, 640, 360, 30, 1'000'000, c.filter}, selection.places);
    ASSERT_TRUE(encoder) << encoder.error();
    EXPECT_FALSE(encoder.value().is_hardware());
    EXPECT_FALSE(contains(selection.out.str(), "QSV"));
  }
  unsetenv("PROTO_NO_QSV");
}

TEST(OpenEncoder, AFilterThatMatchesNothingFails) {
  if (!av_encoder_present("libx264")) GTEST_SKIP();
  Selection selection;
  auto encoder =
      open_encoder({desk_protocol::VideoCodec::h264, 640, 360, 30, 1'000'000, std::string("Intel")}, selection.places);
  EXPECT_FALSE(encoder);
  EXPECT_FALSE(contains(selection.out.str(), "=== 选定"));
}

TEST(OpenEncoder, HevcWithoutQuickSyncUsesTheSoftwareHevcEncoder) {
  if (!av_encoder_present("libx265")) GTEST_SKIP();
  setenv("PROTO_NO_QSV", "1", 1);
  Selection selection;
  auto encoder =
      open_encoder({desk_protocol::VideoCodec::hevc, 640, 360, 30, 1'000'000, std::nullopt}, selection.places);
  unsetenv("PROTO_NO_QSV");
  ASSERT_TRUE(encoder) << encoder.error();
  EXPECT_EQ(encoder.value().codec(), desk_protocol::VideoCodec::hevc);
  EXPECT_TRUE(contains(selection.out.str(), "\n=== P0 ② HEVC 编码器候选 ===\n"));
}

TEST(OpenEncoder, RefusesSizesBeyondTheBudget) {
  setenv("PROTO_NO_QSV", "1", 1);
  Selection selection;
  auto encoder =
      open_encoder({desk_protocol::VideoCodec::h264, 40000, 40000, 30, 1'000'000, std::nullopt}, selection.places);
  unsetenv("PROTO_NO_QSV");
  EXPECT_FALSE(encoder);
}

}  // namespace
}  // namespace quenlo::enc
