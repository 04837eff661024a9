#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "desk_protocol/annexb.h"
#include "encode/qsv_encoder.h"
#include "encode/tests/fake_vpl_state.h"
#include "tests/support/build_path.h"

namespace quenlo::enc {
namespace {

// The fake runtime as the encoder loads it; its state is reset per test.
FakeVplState& fake() {
  static FakeVplState* state = [] {
    void* module = dlopen(zembrik::testing::build_path(FAKE_VPL_PATH).c_str(), RTLD_NOW | RTLD_LOCAL);
    auto get = reinterpret_cast<FakeVplState* (*)()>(module ? dlsym(module, "fake_vpl_state") : nullptr);
    return get ? get() : nullptr;
  }();
  EXPECT_NE(state, nullptr) << dlerror();
  return *state;
}

class QuickSync : public ::testing::Test {
 protected:
  void SetUp() override { fake() = FakeVplState{}; }

  std::unique_ptr<QsvEncoder> open(std::uint32_t width = 64, std::uint32_t height = 48) {
    auto opened = QsvEncoder::open({desk_protocol::VideoCodec::h264, width, height, 30, 6'000'000},
                                   zembrik::testing::build_path(FAKE_VPL_PATH));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    return opened ? std::move(opened).value() : nullptr;
  }
};

TEST_F(QuickSync, FirstPictureIsAnIdrAndLaterOnesFollowRequests) {
  auto encoder = open();
  ASSERT_TRUE(encoder);
  EXPECT_EQ(fake().init_target_kbps, 6000);
  std::vector<std::uint8_t> picture(64 * 48 * 3 / 2, 16);
  auto first = encoder->encode(picture, 64, 0);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first.value());
  EXPECT_EQ(fake().last_frame_type, 0xC1);
  EXPECT_TRUE(desk_protocol::is_keyframe(*first.value(), desk_protocol::VideoCodec::h264));
  auto second = encoder->encode(picture, 64, 333'333);
  ASSERT_TRUE(second && second.value());
  EXPECT_EQ(fake().last_frame_type, 0);
  EXPECT_FALSE(desk_protocol::is_keyframe(*second.value(), desk_protocol::VideoCodec::h264));
  EXPECT_EQ(fake().last_timestamp, 2999u);
  EXPECT_EQ(encoder->last_output_time(), 333'333);
  encoder->request_idr();
  ASSERT_TRUE(encoder->encode(picture, 64, 666'666));
  EXPECT_EQ(fake().last_frame_type, 0xC1);
  // A negative time goes to the runtime as 0.
  ASSERT_TRUE(encoder->encode(picture, 64, -5));
  EXPECT_EQ(fake().last_timestamp, 0u);
}

TEST_F(QuickSync, RetriesABusyDeviceUpTo200Times) {
  auto encoder = open();
  ASSERT_TRUE(encoder);
  std::vector<std::uint8_t> picture(64 * 48 * 3 / 2, 16);
  fake().busy_per_picture = 200;
  auto patient = encoder->encode(picture, 64, 0);
  ASSERT_TRUE(patient) << patient.error();
  EXPECT_TRUE(patient.value());
  fake().busy_per_picture = 201;
  auto given_up = encoder->encode(picture, 64, 333'333);
  ASSERT_FALSE(given_up);
  EXPECT_EQ(given_up.error(), "QSV 设备持续忙（>200 次重试）");
}

TEST_F(QuickSync, GrowsTheBitstreamBufferButNotWithoutEnd) {
  auto encoder = open(64, 48);
  ASSERT_TRUE(encoder);
  EXPECT_EQ(encoder->bitstream_capacity(), 262144u);
  std::vector<std::uint8_t> picture(64 * 48 * 3 / 2, 16);
  fake().needs_bytes = 262144 * 4;
  auto grown = encoder->encode(picture, 64, 0);
  ASSERT_TRUE(grown && grown.value());
  EXPECT_EQ(encoder->bitstream_capacity(), 262144u * 4);
  // A runtime that is never satisfied meets the cap: an error, not endless memory.
  fake().needs_bytes = 0xFFFFFFFF;
  auto capped = encoder->encode(picture, 64, 333'333);
  ASSERT_FALSE(capped);
  EXPECT_NE(capped.error().find("QSV 码流缓冲已到上限"), std::string::npos) << capped.error();
  EXPECT_LE(encoder->bitstream_capacity(), 16u << 20);
}

TEST_F(QuickSync, DrainCollectsHeldPicturesThenRefusesMore) {
  auto encoder = open();
  ASSERT_TRUE(encoder);
  fake().held_pictures = 2;
  std::vector<std::uint8_t> picture(64 * 48 * 3 / 2, 16);
  for (int i = 0; i < 2; ++i) {
    auto held = encoder->encode(picture, 64, i * 333'333);
    ASSERT_TRUE(held);
    EXPECT_FALSE(held.value());
  }
  auto drained = encoder->drain();
  ASSERT_TRUE(drained);
  EXPECT_EQ(drained.value().size(), 2u);
  EXPECT_EQ(encoder->last_output_time(), 333'333);
  auto late = encoder->encode(picture, 64, 3 * 333'333);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "QSV 编码器已收尾，不再收帧");
  auto again = encoder->drain();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again.value().empty());
}

TEST_F(QuickSync, PendingBitrateResetsTheSessionBeforeTheNextPicture) {
  auto encoder = open();
  ASSERT_TRUE(encoder);
  std::vector<std::uint8_t> picture(64 * 48 * 3 / 2, 16);
  encoder->request_bitrate(2'000'000);
  EXPECT_EQ(fake().reset_calls, 0);
  ASSERT_TRUE(encoder->encode(picture, 64, 0));
  EXPECT_EQ(fake().reset_calls, 1);
  EXPECT_EQ(fake().last_reset_target_kbps, 2000);
  EXPECT_EQ(fake().last_reset_max_kbps, 3000);
  ASSERT_TRUE(encoder->encode(picture, 64, 333'333));
  EXPECT_EQ(fake().reset_calls, 1);
}

TEST_F(QuickSync, CopiesPicturesThatLackTheAlignedHeight) {
  auto encoder = open(1920, 1080);
  ASSERT_TRUE(encoder);
  EXPECT_EQ(encoder->aligned_height(), 1088u);
  EXPECT_EQ(encoder->frame_length(), 1920u * 1088 * 3 / 2);
  std::vector<std::uint8_t> cropped(1920 * 1080 * 3 / 2, 16);
  ASSERT_TRUE(encoder->encode(cropped, 1920, 0));
  EXPECT_NE(fake().last_luma, cropped.data());
  std::vector<std::uint8_t> aligned(1920 * 1088 * 3 / 2, 16);
  ASSERT_TRUE(encoder->encode(aligned, 1920, 333'333));
  EXPECT_EQ(fake().last_luma, aligned.data());
  EXPECT_EQ(fake().last_pitch, 1920);
  std::vector<std::uint8_t> short_picture(1920 * 1080, 16);
  auto refused = encoder->encode(short_picture, 1920, 666'666);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "NV12 给短了：至少 3110400 字节（pitch 1920 × 裁剪高 1080），给了 2073600");
}

TEST_F(QuickSync, ProbeSucceedsOnTheFirstPacketAndClosesItsSession) {
  EXPECT_TRUE(qsv_probe({desk_protocol::VideoCodec::hevc, 1280, 720, 30, 4'000'000},
                        zembrik::testing::build_path(FAKE_VPL_PATH)));
  EXPECT_EQ(fake().sessions_open, 0);
  fake().held_pictures = 100;  // never an output
  auto silent = qsv_probe({desk_protocol::VideoCodec::h264, 1280, 720, 30, 4'000'000},
                          zembrik::testing::build_path(FAKE_VPL_PATH));
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), "Init 成功但 8 帧合成画面压不出任何码流");
  fake().create_session_status = -9;
  auto no_hardware = qsv_probe({desk_protocol::VideoCodec::h264, 1280, 720, 30, 4'000'000},
                               zembrik::testing::build_path(FAKE_VPL_PATH));
  ASSERT_FALSE(no_hardware);
  EXPECT_EQ(no_hardware.error(), "MFXCreateSession 失败（没有可用的硬件实现）：mfxStatus -9");
}

TEST(VplRuntime, RefusesALibraryWithoutEveryEntryPoint) {
  auto missing = load_libvpl(zembrik::testing::build_path(FAKE_VPL_WITHOUT_QUERY_PATH));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            zembrik::testing::build_path(FAKE_VPL_WITHOUT_QUERY_PATH) + " 缺导出 MFXVideoENCODE_Query");
  auto absent = load_libvpl("/nonexistent/libvpl.so.2");
  ASSERT_FALSE(absent);
  EXPECT_NE(absent.error().find("这台机器没有 Intel VPL 调度器"), std::string::npos);
  EXPECT_TRUE(load_libvpl(zembrik::testing::build_path(FAKE_VPL_PATH)));
}

TEST(QsvParams, FollowTheRateAndFrameRate) {
  struct Case {
    std::uint32_t fps, bitrate;
    std::uint16_t kbps, buffer, delay, max, gop, rate_n;
  };
  const std::vector<Case> cases = {
      {30, 6'000'000, 6000, 1464, 732, 9000, 60, 30},
      {30, 999, 1, 1, 0, 1, 60, 30},
      {0, 6'000'000, 6000, 1464, 732, 9000, 16, 1},
      {30, 70'000'000, 65535, 15999, 7999, 65535, 60, 30},
  };
  for (const Case& c : cases) {
    const QsvParams params =
        build_qsv_params(desk_protocol::VideoCodec::h264, 1920, 1088, 1920, 1080, c.fps, c.bitrate);
    EXPECT_EQ(params.kbps, c.kbps);
    EXPECT_EQ(params.video.mfx.BufferSizeInKB, c.buffer);
    EXPECT_EQ(params.video.mfx.InitialDelayInKB, c.delay);
    EXPECT_EQ(params.video.mfx.MaxKbps, c.max);
    EXPECT_EQ(params.video.mfx.GopPicSize, c.gop);
    EXPECT_EQ(params.video.mfx.FrameInfo.FrameRateExtN, c.rate_n);
    EXPECT_EQ(params.video.mfx.FrameInfo.CropH, 1080);
    EXPECT_EQ(params.video.mfx.FrameInfo.Height, 1088);
    EXPECT_EQ(params.video.mfx.GopRefDist, 1);
    EXPECT_EQ(params.video.AsyncDepth, 1);
  }
}

TEST(QsvParams, ProfileComesFromTheVariableForH264Only) {
  struct Case {
    const char* value;
    std::uint16_t profile;
  };
  for (const Case c : {Case{"High", 100}, Case{"CBF", 66}, Case{"baseline", 66}, Case{"constrained", 66},
                       Case{"main", 77}, Case{"x", 77}, Case{nullptr, 77}}) {
    if (c.value) {
      setenv("PROTO_QSV_PROFILE", c.value, 1);
    } else {
      unsetenv("PROTO_QSV_PROFILE");
    }
    EXPECT_EQ(build_qsv_params(desk_protocol::VideoCodec::h264, 64, 48, 64, 48, 30, 1'000'000).video.mfx.CodecProfile,
              c.profile)
        << (c.value ? c.value : "unset");
  }
  setenv("PROTO_QSV_PROFILE", "high", 1);
  EXPECT_EQ(build_qsv_params(desk_protocol::VideoCodec::hevc, 64, 48, 64, 48, 30, 1'000'000).video.mfx.CodecProfile, 1);
  unsetenv("PROTO_QSV_PROFILE");
}

TEST(QsvBackend, PrintsFailuresAndKeepsQualityUnchangeable) {
  fake() = FakeVplState{};
  auto opened = QsvEncoder::open({desk_protocol::VideoCodec::h264, 64, 48, 30, 1'000'000},
                                 zembrik::testing::build_path(FAKE_VPL_PATH));
  ASSERT_TRUE(opened);
  std::ostringstream messages;
  auto backend = qsv_backend(std::move(opened).value(), messages);
  EXPECT_FALSE(backend->set_quality_vs_speed(50));
  EXPECT_TRUE(backend->set_bitrate(999));
  EXPECT_TRUE(backend->force_keyframe());
  EXPECT_FALSE(backend->encode_nv12(std::vector<std::uint8_t>(10), 64, 0, 333'333));
  EXPECT_EQ(messages.str(), "  [QSV] NV12 给短了：至少 4608 字节（pitch 64 × 裁剪高 48），给了 10\n");
}

}  // namespace
}  // namespace quenlo::enc
