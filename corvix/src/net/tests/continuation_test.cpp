// The continuation token adapter: the handler it wraps keeps its executor and
// its cancellation slot, and is reported as a continuation.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <future>

#include "net/continuation.h"

namespace corvix::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

TEST(ContinuationToken, TheHandlerRunsOnItsOwnStrandAndCountsAsAContinuation) {
  asio::thread_pool pool(2);
  const auto strand = asio::make_strand(pool);
  continuation_handler<int (*)()> probe{nullptr};
  EXPECT_TRUE(boost_asio_handler_cont_helpers::is_continuation(probe));

  std::promise<bool> on_strand;
  asio::steady_timer timer(pool, 1ms);
  timer.async_wait(as_continuation(
      asio::bind_executor(strand, [&](boost::system::error_code) { on_strand.set_value(strand.running_in_this_thread()); })));
  auto result = on_strand.get_future();
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(result.get());
  pool.join();
}

// A wait raced against a shorter one ends when the shorter one does: the race
// reaches the wrapped handler's cancellation slot.
TEST(ContinuationToken, ARacedWaitIsCancelledThroughTheWrappedHandler) {
  asio::thread_pool pool(2);
  const auto strand = asio::make_strand(pool);
  auto raced = asio::co_spawn(
      strand,
      [&]() -> asio::awaitable<std::size_t> {
        asio::steady_timer long_wait(strand, 1h);
        asio::steady_timer short_wait(strand, 1ms);
        const auto outcome = co_await (long_wait.async_wait(as_continuation(asio::as_tuple(asio::use_awaitable))) ||
                                       short_wait.async_wait(asio::use_awaitable));
        co_return outcome.index();
      },
      asio::use_future);
  if (raced.wait_for(10s) != std::future_status::ready) {
    pool.stop();
    pool.join();
    FAIL() << "the long wait was not cancelled";
  }
  EXPECT_EQ(raced.get(), 1u);
  pool.stop();  // a wait left over (when the race failed) is abandoned
  pool.join();
}

}  // namespace
}  // namespace corvix::net
