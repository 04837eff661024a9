#include "session/sender_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace quenlo::session {
namespace {

using namespace std::chrono_literals;

TEST(SenderQueue, HoldsFourAndRefusesMoreWithoutWaiting) {
  SenderQueue queue;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(queue.try_put({{{std::uint8_t(i)}}, i == 0, true}));
  EXPECT_FALSE(queue.try_put({{{9}}, false, true}));
  const auto first = queue.take(1s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->buffers[0][0], 0);
  EXPECT_TRUE(first->is_keyframe);
  EXPECT_TRUE(queue.try_put({{{4}}, false, true}));
}

TEST(SenderQueue, TakeGivesUpAtItsLimitAndWhenClosed) {
  SenderQueue queue;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue.take(50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

  std::thread closer([&] { queue.close(); });
  EXPECT_FALSE(queue.take(30s));  // returns at the close, far before the limit
  closer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_FALSE(queue.try_put({{{1}}, false, true}));
  EXPECT_TRUE(queue.closed());
}

}  // namespace
}  // namespace quenlo::session
