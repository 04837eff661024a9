#include "encode/encode_stage.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace quenlo::enc {
namespace {

using namespace std::chrono_literals;

// An encoder that keeps each picture until the test lets it go; its packet
// is the picture's time.
class HeldBackend final : public EncoderBackend {
 public:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int inside = 0;
  };
  explicit HeldBackend(Gate& gate) : gate_(gate) {}
  zembrik::Result<std::vector<Packet>> encode_nv12(std::span<const std::uint8_t>, std::size_t, std::int64_t time,
                                                   std::int64_t) override {
    std::unique_lock lock(gate_.mutex);
    ++gate_.inside;
    gate_.changed.notify_all();
    gate_.changed.wait_for(lock, 5s, [this] { return gate_.open; });
    --gate_.inside;
    last_ = time;
    return std::vector<Packet>{Packet{static_cast<std::uint8_t>(time)}};
  }
  zembrik::Result<std::vector<Packet>> drain() override { return std::vector<Packet>{}; }
  bool set_bitrate(std::uint32_t) override { return true; }
  bool force_keyframe() override { return true; }
  bool set_quality_vs_speed(std::uint32_t) override { return false; }
  std::optional<std::int64_t> last_output_time() const override { return last_; }

 private:
  Gate& gate_;
  std::optional<std::int64_t> last_;
};

TEST(EncodeStage, EncodesOnItsOwnThreadWhileTheOwnerGoesOn) {
  HeldBackend::Gate gate;
  VideoEncoder encoder({"held", desk_protocol::VideoCodec::h264, 16, 16, false}, std::make_unique<HeldBackend>(gate));
  const auto stamp = std::chrono::steady_clock::time_point(123s);
  EncodeStage stage([stamp] { return stamp; });
  const std::vector<std::uint8_t> picture(16 * 24);

  auto nothing = stage.wait_finished(10ms);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing.value());  // nothing in flight

  ASSERT_TRUE(stage.start(encoder, {picture, 16, 7, 1}));
  {
    std::unique_lock lock(gate.mutex);
    ASSERT_TRUE(gate.changed.wait_for(lock, 5s, [&] { return gate.inside == 1; }));
  }
  // The owner's thread is free while the picture is inside the encoder.
  EXPECT_TRUE(stage.busy());
  EXPECT_FALSE(stage.take_finished());
  EXPECT_EQ(stage.start(encoder, {picture, 16, 8, 1}).kind(), zembrik::ErrorKind::refused);
  EXPECT_EQ(stage.wait_finished(20ms).kind(), zembrik::ErrorKind::timed_out);

  {
    std::lock_guard lock(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
  auto finished = stage.wait_finished(5s);
  ASSERT_TRUE(finished);
  ASSERT_TRUE(finished.value());
  ASSERT_TRUE(finished.value()->packets);
  EXPECT_EQ(finished.value()->packets.value(), std::vector<Packet>{Packet{7}});
  EXPECT_EQ(finished.value()->output_time, 7);
  EXPECT_EQ(finished.value()->finished, stamp);
  EXPECT_FALSE(stage.busy());

  // The next picture goes in once the outcome was taken.
  ASSERT_TRUE(stage.start(encoder, {picture, 16, 8, 1}));
  auto next = stage.wait_finished(5s);
  ASSERT_TRUE(next && next.value());
  EXPECT_EQ(next.value()->packets.value(), std::vector<Packet>{Packet{8}});
}

}  // namespace
}  // namespace quenlo::enc
