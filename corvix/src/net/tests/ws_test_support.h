// Running a test's coroutine to its end, with a time bound.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>

// In a test's coroutine: fails the test and leaves the coroutine when the
// result holds an error.
#define CO_REQUIRE(result)                                          \
  do {                                                              \
    if (!(result)) {                                                \
      ADD_FAILURE() << #result << " failed: " << (result).error(); \
      co_return;                                                    \
    }                                                               \
  } while (0)

namespace corvix::ws::testing {

namespace asio = boost::asio;

// Runs the coroutine on a one-thread io_context; false (and a test failure)
// when it has not finished within `limit`.
inline bool run_coroutine(std::function<asio::awaitable<void>()> body,
                          std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  asio::io_context io;
  bool done = false;
  std::exception_ptr failure;
  asio::co_spawn(io, body(), [&](std::exception_ptr e) {
    failure = e;
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    io.run_for(std::chrono::milliseconds(20));
    if (io.stopped()) io.restart();
  }
  // Let the dropped streams finish closing.
  io.run_for(std::chrono::milliseconds(50));
  if (failure) std::rethrow_exception(failure);
  EXPECT_TRUE(done) << "the test's coroutine did not finish in time";
  return done;
}

// The same on a pool of threads, the coroutine on a strand of its own.
inline bool run_coroutine_on_pool(std::function<asio::awaitable<void>()> body, int threads,
                                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  asio::thread_pool pool(threads);
  std::promise<std::exception_ptr> finished;
  auto result = finished.get_future();
  asio::co_spawn(asio::make_strand(pool), body(), [&](std::exception_ptr e) { finished.set_value(e); });
  const bool done = result.wait_for(limit) == std::future_status::ready;
  if (!done) {
    ADD_FAILURE() << "the test's coroutine did not finish in time";
    pool.stop();
  }
  pool.join();
  if (done)
    if (auto e = result.get()) std::rethrow_exception(e);
  return done;
}

}  // namespace corvix::ws::testing
