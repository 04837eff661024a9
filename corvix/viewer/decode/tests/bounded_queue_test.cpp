#include "decode/bounded_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace corvix::viewer {
namespace {

using namespace std::chrono_literals;

TEST(BoundedQueue, NonWaitingSendsSeeFullAndClosed) {
  auto [sender, receiver] = make_bounded_queue<int>(2);
  EXPECT_EQ(sender.try_send(1), TrySend::sent);
  EXPECT_EQ(sender.try_send(2), TrySend::sent);
  EXPECT_EQ(sender.try_send(3), TrySend::full);
  EXPECT_EQ(receiver.try_receive(), 1);
  EXPECT_EQ(sender.try_send(3), TrySend::sent);
  receiver.close();
  EXPECT_EQ(sender.try_send(4), TrySend::closed);
  EXPECT_FALSE(sender.send(5));
}

TEST(BoundedQueue, AFullSendWaitsUntilRoomOrTheReceiverIsGone) {
  for (const bool drop_receiver : {false, true}) {
    SCOPED_TRACE(drop_receiver ? "receiver dropped" : "item taken");
    auto [sender, receiver] = make_bounded_queue<std::unique_ptr<int>>(1);
    ASSERT_TRUE(sender.send(std::make_unique<int>(1)));
    auto second = std::async(std::launch::async, [&sender = sender] { return sender.send(std::make_unique<int>(2)); });
    EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
    if (drop_receiver) {
      receiver.close();
    } else {
      auto first = receiver.receive_for(5s);
      ASSERT_TRUE(first);
      EXPECT_EQ(**first, 1);
    }
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(second.get(), !drop_receiver);
  }
}

TEST(BoundedQueue, TheReceiverEndsWhenTheLastSenderIsGone) {
  auto [sender, receiver] = make_bounded_queue<int>(4);
  auto copy = std::make_unique<QueueSender<int>>(sender);
  ASSERT_EQ(copy->try_send(7), TrySend::sent);
  sender = QueueSender<int>();
  EXPECT_FALSE(receiver.disconnected());
  auto waiting = std::async(std::launch::async, [&receiver = receiver] {
    std::vector<int> got;
    while (auto item = receiver.receive()) got.push_back(*item);
    return got;
  });
  copy.reset();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), std::vector<int>{7});
  EXPECT_TRUE(receiver.disconnected());
}

}  // namespace
}  // namespace corvix::viewer
