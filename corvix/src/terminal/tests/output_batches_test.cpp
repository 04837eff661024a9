#include "terminal/pty/output_batches.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace corvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(OutputBatchesTest, ABurstIsJoinedAndCutIntoBatchesInOrder) {
  OutputBatches batches({8, 128, 10s, 10s});
  std::string sent;
  for (char c = 'a'; c <= 'z'; ++c) {
    const std::string piece(3, c);
    ASSERT_TRUE(batches.put(piece));
    sent += piece;
  }
  batches.end();
  std::string received;
  std::string out;
  while (batches.take(out)) {
    EXPECT_LE(out.size(), 8u);
    if (received.size() + out.size() < sent.size()) {
      EXPECT_EQ(out.size(), 8u) << "only the last batch is short";
    }
    received += out;
  }
  EXPECT_EQ(received, sent);
  EXPECT_FALSE(batches.take(out)) << "the end stays";
}

TEST(OutputBatchesTest, AnOutputWaitsOneGapAfterItsLastBytesAndNoLongerThanTheSpan) {
  struct Case {
    std::chrono::milliseconds gap;
    std::chrono::milliseconds span;
    std::chrono::milliseconds least;
  };
  for (const Case& c : {Case{30ms, 10s, 30ms}, Case{10s, 40ms, 40ms}}) {
    OutputBatches batches({1024, 4096, c.gap, c.span});
    std::string out;
    for (const std::string word : {"one", "two"}) {
      const auto start = Clock::now();
      ASSERT_TRUE(batches.put(word));
      ASSERT_TRUE(batches.take(out));
      const auto waited = Clock::now() - start;
      EXPECT_EQ(out, word) << "bytes put after an output has gone make the next one";
      EXPECT_GE(waited, c.least);
      EXPECT_LT(waited, 5s);
    }
  }
}

TEST(OutputBatchesTest, TheReaderWaitsForRoomAndClosingLetsBothSidesGo) {
  OutputBatches batches({4, 4, 1ms, 1ms});
  ASSERT_TRUE(batches.put("abcd"));
  auto second = std::async(std::launch::async, [&] { return batches.put("ef"); });
  EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout) << "no room while a batch waits";
  std::string out;
  ASSERT_TRUE(batches.take(out));
  EXPECT_EQ(out, "abcd");
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(second.get());

  // Full again: a put waiting for room ends at close, and nothing is left to take.
  ASSERT_TRUE(batches.put("gh"));
  auto third = std::async(std::launch::async, [&] { return batches.put("ij"); });
  EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout);
  batches.close();
  ASSERT_EQ(third.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(third.get());
  EXPECT_FALSE(batches.take(out)) << "what waited is dropped";
  EXPECT_FALSE(batches.put("k"));

  // A taker waiting for the first bytes ends at close too.
  OutputBatches idle({4, 4, 1ms, 1ms});
  auto waiting = std::async(std::launch::async, [&] {
    std::string bytes;
    return idle.take(bytes);
  });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  idle.close();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
}

}  // namespace
}  // namespace corvix
