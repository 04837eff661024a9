#include "terminal/flow/output_flow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "terminal/pty/pty_sessions.h"
#include "tests/support/eventually.h"

namespace corvix {
namespace {

using namespace std::chrono_literals;

using zembrik::testing::eventually;

TEST(OutputFlowTest, CountsTheTextAsThePageDoes) {
  struct Case {
    std::string_view utf8;
    std::uint64_t units;
  };
  for (const Case& c : {Case{"", 0}, Case{"abc\r\n", 5}, Case{"\xc3\xa9", 1}, Case{"\xe4\xb8\xad\xe6\x96\x87", 2},
                        Case{"\xf0\x9f\x98\x80x", 3}, Case{"\xef\xbf\xbd", 1}}) {
    EXPECT_EQ(OutputFlow::units_of(c.utf8), c.units) << c.utf8;
    // At every place of the first three 16-byte blocks, after ASCII and after a character of two bytes.
    for (std::size_t at = 0; at < 48; ++at) {
      const std::string text = std::string(at, 'a') + std::string(c.utf8) + "\xc3\xa9" + std::string(c.utf8);
      EXPECT_EQ(OutputFlow::units_of(text), at + 2 * c.units + 1) << c.utf8 << " at " << at;
    }
  }
}

TEST(OutputFlowTest, HoldsAboveTheHighMarkUntilBelowTheLowMark) {
  OutputFlow flow(100, 40);
  EXPECT_FALSE(flow.held("t"));
  flow.sent("t", 100);
  EXPECT_FALSE(flow.held("t")) << "at the mark is not above it";
  flow.sent("t", 1);
  EXPECT_TRUE(flow.held("t"));
  EXPECT_FALSE(flow.held("other"));
  flow.acknowledged("t", 50);
  EXPECT_TRUE(flow.held("t")) << "between the marks it stays held";
  flow.acknowledged("t", 20);
  EXPECT_FALSE(flow.held("t"));
  flow.acknowledged("t", 1000);  // more than sent: nothing left, not a wrap-around
  flow.sent("t", 100);
  EXPECT_FALSE(flow.held("t"));
  flow.sent("t", 1);
  EXPECT_TRUE(flow.reattach("t")) << "output nobody acknowledged";
  EXPECT_FALSE(flow.held("t"));
  EXPECT_FALSE(flow.reattach("t"));
  EXPECT_FALSE(flow.reattach("never"));
}

// Busy terminals split the shared window: their holds come sooner the more
// of them flood at once, and a terminal that goes quiet widens the others'.
TEST(OutputFlowTest, BusyTerminalsSplitTheSharedWindow) {
  OutputFlow flow(100, 40, 200, 10);
  EXPECT_EQ(flow.window_among(1), 100u) << "alone or with one other, the high mark";
  EXPECT_EQ(flow.window_among(2), 100u);
  EXPECT_EQ(flow.window_among(4), 50u);
  EXPECT_EQ(flow.window_among(1'000'000), 10u) << "never below the least window";

  flow.sent("a", 60);
  EXPECT_FALSE(flow.held("a"));
  for (const char* other : {"b", "c", "d"}) flow.sent(other, 1);
  EXPECT_TRUE(flow.held("a")) << "four busy: a window of 50";
  flow.acknowledged("a", 30);
  EXPECT_TRUE(flow.held("a")) << "the low mark shrinks in the same proportion, to 20";
  flow.acknowledged("a", 15);
  EXPECT_FALSE(flow.held("a"));
  flow.sent("a", 40);
  EXPECT_TRUE(flow.held("a"));
  for (const char* other : {"b", "c"}) flow.acknowledged(other, 1);
  flow.forget("d");
  EXPECT_TRUE(flow.held("a")) << "alone again, between the marks of 100 and 40";
  flow.acknowledged("a", 20);
  EXPECT_FALSE(flow.held("a"));
  EXPECT_FALSE(flow.reattach("b")) << "b was acknowledged whole";
}

TEST(OutputFlowTest, AWaitingReaderGoesOnWhenAcknowledgedForgottenOrStopped) {
  OutputFlow flow(10, 5);
  std::atomic<bool> stop{false};
  const auto released_by = [&](auto&& release) {
    flow.sent("t", 11);
    std::atomic<bool> done{false};
    std::thread reader([&] {
      flow.wait_while_held("t", [&] { return stop.load(); }, 20ms);
      done = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(done);
    release();
    EXPECT_TRUE(eventually([&] { return done.load(); }, 10s));
    reader.join();
    stop = false;
    flow.forget("t");
  };
  released_by([&] { flow.acknowledged("t", 11); });
  released_by([&] { flow.forget("t"); });
  released_by([&] { stop = true; });
  released_by([&] { flow.reattach("t"); });
}

// The pseudo-terminal reader with flow control and a page that acknowledges only when told.
struct HeldPage : PtyListener {
  explicit HeldPage(OutputFlow& output) : flow(output) {}
  OutputFlow& flow;
  std::mutex mutex;
  std::string text;
  std::atomic<bool> exited{false};
  void on_state(const std::string&, std::string_view) override {}
  // Sent and in the page together: the page never acknowledges what the flow
  // has not counted yet, nor shows less than the flow holds the terminal for.
  void on_output(const std::string& id, const std::string& out) override {
    std::lock_guard lock(mutex);
    flow.sent(id, OutputFlow::units_of(out));
    text += out;
  }
  void on_exit(const std::string& id, int) override {
    flow.forget(id);
    exited = true;
  }
  void after_output(const std::string& id, const std::function<bool()>& ending) override {
    flow.wait_while_held(id, ending, 20ms);
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return text.size();
  }
};

TEST(OutputFlowTest, AnUnreadPageBlocksTheShellAndOutputGoesOnWhereItStopped) {
  constexpr std::uint64_t kHigh = 256 << 10;
  OutputFlow flow(kHigh, 64 << 10);
  HeldPage page(flow);
  PtySessionTable table(page);
  // 4 MiB of numbered lines, then a closing word.
  ASSERT_TRUE(table.spawn("t", {"/bin/sh", {"-c", "seq 1 500000; echo flow-end"}, {}}, std::nullopt, {80, 24}));

  ASSERT_TRUE(eventually([&] { return flow.held("t"); }, 10s));
  const std::size_t first = page.size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(page.size(), first) << "a held terminal is not read";
  EXPECT_LE(first, kHigh + output_bursts::kBatch);
  EXPECT_FALSE(page.exited) << "the shell waits on its own write";

  // The page catches up by steps, as its widget parses.
  std::size_t acknowledged = 0;
  ASSERT_TRUE(eventually([&] {
    const std::size_t now = page.size();
    flow.acknowledged("t", now - acknowledged);
    acknowledged = now;
    return page.exited.load();
  }, 10s));
  table.kill_all();
  std::string expected;
  for (int i = 1; i <= 500000; ++i) expected += std::to_string(i) + "\r\n";
  expected += "flow-end\r\n";
  std::lock_guard lock(page.mutex);
  ASSERT_EQ(page.text.size(), expected.size());
  EXPECT_TRUE(page.text == expected) << "every byte, in order";
}

}  // namespace
}  // namespace corvix
