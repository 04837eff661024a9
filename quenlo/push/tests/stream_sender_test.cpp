#include "push/stream_sender.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

namespace quenlo::push {
namespace {

using namespace std::chrono_literals;

// A connection that records whole writes and fails the ones its plan says.
struct Wire {
  std::mutex lock;
  std::vector<std::uint8_t> tags;  // first byte of every buffer written
  int fail_after = -1;             // writes that succeed before one fails; -1: never
  bool fail_forever = false;       // every write from then on fails too
};

class FakeConn final : public vorlink::StreamConn {
 public:
  explicit FakeConn(std::shared_ptr<Wire> wire) : wire_(std::move(wire)) {}
  zembrik::Result<std::size_t> write(std::span<const std::uint8_t> b) override { return b.size(); }
  zembrik::Status flush() override { return {}; }
  zembrik::Status write_all(std::span<const std::uint8_t> bytes) override {
    std::lock_guard guard(wire_->lock);
    if (wire_->fail_after == 0) {
      if (!wire_->fail_forever) wire_->fail_after = -1;
      return zembrik::Error{"broken pipe"};
    }
    if (wire_->fail_after > 0) --wire_->fail_after;
    wire_->tags.push_back(bytes[0]);
    return {};
  }
  zembrik::Result<std::size_t> read(std::span<std::uint8_t>) override { return std::size_t{0}; }
  zembrik::Status set_write_timeout(std::optional<std::chrono::milliseconds>) override { return {}; }
  zembrik::Status set_nodelay(bool) override { return {}; }

 private:
  std::shared_ptr<Wire> wire_;
};

session::QueuedAccessUnit unit(std::uint8_t tag, bool key, bool slice = true, int buffers = 1) {
  session::QueuedAccessUnit u;
  for (int i = 0; i < buffers; ++i) u.buffers.push_back(session::Packet{static_cast<std::uint8_t>(tag + i), 0, 0});
  u.is_keyframe = key;
  u.has_slice = slice;
  return u;
}

struct Harness {
  std::shared_ptr<Wire> wire = std::make_shared<Wire>();
  std::vector<std::string> lines;
  std::mutex lines_lock;
  std::vector<std::uint64_t> reconnect_counts;
  std::unique_ptr<PushSender> sender;

  void start(bool reconnecting, std::optional<std::filesystem::path> ready = std::nullopt) {
    SenderSetup setup;
    setup.connection = std::make_unique<FakeConn>(wire);
    if (reconnecting) {
      setup.reconnect = [this](SenderStats& stats, std::uint64_t false_reconnects, const std::function<void()>& trying) {
        trying();
        std::lock_guard guard(lines_lock);
        reconnect_counts.push_back(false_reconnects);
        ++stats.reconnects;
        return std::make_unique<FakeConn>(wire);
      };
    }
    setup.ready_file = std::move(ready);
    setup.log = [this](std::string_view line) {
      std::lock_guard guard(lines_lock);
      lines.emplace_back(line);
    };
    sender = PushSender::start(std::move(setup));
  }
  std::vector<std::uint8_t> written() {
    std::lock_guard guard(wire->lock);
    return wire->tags;
  }
  bool logged(std::string_view part) {
    std::lock_guard guard(lines_lock);
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST(DropBeforeKeyframeTest, OnlyUnitsBeforeALaterKeyframeGo) {
  const struct {
    std::vector<bool> keys;
    std::size_t dropped;
  } cases[] = {{{false, false, true, false}, 2},
               {{true, false, false}, 0},
               {{false, false}, 0},
               {{false, true, false, true, false}, 3}};
  for (const auto& c : cases) {
    std::vector<session::QueuedAccessUnit> batch;
    for (std::size_t i = 0; i < c.keys.size(); ++i) batch.push_back(unit(static_cast<std::uint8_t>(i), c.keys[i]));
    EXPECT_EQ(drop_before_last_keyframe(batch), c.dropped);
    EXPECT_EQ(batch.size(), c.keys.size() - c.dropped);
  }
}

TEST(PushSenderTest, AClosedQueueIsWrittenOutFirst) {
  Harness h;
  h.start(true);
  // Queued before the thread takes them: one batch P, P, IDR, P.
  ASSERT_TRUE(h.sender->queue().try_put(unit(1, false)));
  ASSERT_TRUE(h.sender->queue().try_put(unit(2, false)));
  ASSERT_TRUE(h.sender->queue().try_put(unit(3, true)));
  ASSERT_TRUE(h.sender->queue().try_put(unit(4, false)));
  ASSERT_TRUE(h.sender->finish(10s));
  const auto written = h.written();
  // Either one batch (both leading P dropped) or the first unit taken alone.
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back(), 4);
  EXPECT_EQ(written.size() + h.sender->stats().frames_dropped.load(), 4u);
}

TEST(PushSenderTest, AFailedWriteReconnectsAndSkipsToTheNextKeyframe) {
  Harness g;
  g.wire->fail_after = 1;
  g.start(true);
  g.sender->queue().try_put(unit(10, true, true, 2));  // fails in its second buffer
  zembrik::testing::eventually([&] { return g.sender->stats().reconnects.load() != 0; }, 2s);
  ASSERT_EQ(g.sender->stats().reconnects.load(), 1u);
  g.sender->queue().try_put(unit(20, false));
  g.sender->queue().try_put(unit(30, true));
  ASSERT_TRUE(g.sender->finish(10s));
  const auto written = g.written();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0], 10);  // the first buffer went out before the failure
  EXPECT_EQ(written[1], 30);  // the P unit after the reconnect was skipped
  EXPECT_EQ(g.sender->stats().write_failures.load(), 1u);
  EXPECT_GE(g.sender->stats().frames_dropped.load(), 1u);
  EXPECT_TRUE(g.logged("开始自动重连"));
}

TEST(PushSenderTest, FailuresRightAfterReconnectsRaiseTheBackOff) {
  Harness h;
  h.wire->fail_after = 0;
  h.wire->fail_forever = true;
  h.start(true);
  // Every write fails: each reconnect is false and raises the count it hands on.
  const auto reconnects = [&] {
    std::lock_guard guard(h.lines_lock);
    return h.reconnect_counts.size();
  };
  for (std::size_t i = 0; i < 4; ++i) {
    h.sender->queue().try_put(unit(1, true));
    zembrik::testing::eventually([&] { return reconnects() > i; }, 10s);
  }
  ASSERT_TRUE(h.sender->finish(10s));
  ASSERT_EQ(reconnects(), 4u);
  EXPECT_EQ(h.reconnect_counts[0], 0u);
  EXPECT_EQ(h.reconnect_counts[1], 1u);
  EXPECT_EQ(h.reconnect_counts[3], 3u);
  EXPECT_TRUE(h.logged("那条连接是假的（连续 3 次）"));
}

TEST(PushSenderTest, FiveUnitsConfirmAReconnect) {
  Harness h;
  h.wire->fail_after = 0;
  h.start(true);
  h.sender->queue().try_put(unit(1, true));
  zembrik::testing::eventually([&] { return h.sender->stats().reconnects.load() != 0; }, 5s);
  for (int i = 0; i < 5; ++i) {
    while (!h.sender->queue().try_put(unit(static_cast<std::uint8_t>(2 + i), i == 0))) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(h.sender->finish(10s));
  EXPECT_TRUE(h.logged("推流已真正续上（重连后连着写通 5 帧）→ 退避归零"));
}

TEST(PushSenderTest, APlainPushEndsAfterAFailedWrite) {
  Harness h;
  h.wire->fail_after = 0;
  h.wire->fail_forever = true;
  h.start(false);
  h.sender->queue().try_put(unit(1, true));
  zembrik::testing::eventually([&] { return h.sender->ended(); }, 5s);
  EXPECT_TRUE(h.sender->ended());
  EXPECT_TRUE(h.logged("没有可用的重连目标"));
  EXPECT_EQ(h.sender->stats().bytes_written.load(), 0u);
}

TEST(PushSenderTest, TheReadyMarkerWaitsForAPictureAndIsWrittenOnce) {
  const zembrik::testing::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::filesystem::path ready = folder / "ready";
  Harness h;
  h.start(true, ready);
  h.sender->queue().try_put(unit(1, false, false));  // filler: no slice
  zembrik::testing::eventually([&] { return !h.written().empty(); }, 5s);
  EXPECT_FALSE(std::filesystem::exists(ready));
  h.sender->queue().try_put(unit(2, true));
  h.sender->queue().try_put(unit(3, false));
  ASSERT_TRUE(h.sender->finish(10s));
  std::ifstream in(ready);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "ready");
  int lines = 0;
  for (const auto& l : h.lines) lines += l.find("就绪标记已写出") != std::string::npos;
  EXPECT_EQ(lines, 1);
}

TEST(PushSenderTest, NoReadyPathWritesAndLogsNothing) {
  Harness h;
  h.start(true);
  h.sender->queue().try_put(unit(1, true));
  ASSERT_TRUE(h.sender->finish(10s));
  EXPECT_FALSE(h.logged("就绪标记"));
}

TEST(PushSenderTest, AReconnectPromisesAPauseOnlyWhenItsFirstAttemptBegins) {
  // The session ends before the first attempt (gave up), or the attempt begins.
  for (const bool attempted : {false, true}) {
    auto wire = std::make_shared<Wire>();
    wire->fail_after = 0;
    wire->fail_forever = true;
    std::vector<std::string> lines;
    std::mutex lines_lock;
    SenderSetup setup;
    setup.connection = std::make_unique<FakeConn>(wire);
    setup.reconnect = [attempted](SenderStats&, std::uint64_t, const std::function<void()>& trying) {
      if (attempted) trying();
      return std::unique_ptr<vorlink::StreamConn>();
    };
    setup.log = [&](std::string_view line) {
      std::lock_guard guard(lines_lock);
      lines.emplace_back(line);
    };
    auto sender = PushSender::start(std::move(setup));
    sender->queue().try_put(unit(1, true));
    EXPECT_TRUE(sender->finish(10s));
    std::lock_guard guard(lines_lock);
    ASSERT_EQ(lines.size(), 1u) << attempted;
    EXPECT_EQ(lines[0].find("开始自动重连") != std::string::npos, attempted) << lines[0];
    EXPECT_EQ(lines[0].find("本轮会话随即结束 → 不再重连") != std::string::npos, !attempted) << lines[0];
  }
}

}  // namespace
}  // namespace quenlo::push
