// Running a test's coroutine to its end, with a time bound.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <string>

#include "net/ws/stream.h"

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

// The text of message i of the fragmented streams that the test servers send
// ("/fragments?n=" of the Beast server, "/stream?n=" of the python3 one), each
// in three fragments with pauses of up to 0.6 ms between them. The servers
// send a message once the client has asked for it with a message of its own,
// so a client that has fallen behind never finds the rest already waiting.
inline std::string fragment_message(int i) {
  return "message-" + std::to_string(i) + ":" +
         std::string(static_cast<std::size_t>((i * 37) % 2000), static_cast<char>('a' + i % 26));
}

// Reads raced against a timer a thousand times, then the rest of the `count`
// messages: every one arrives whole and in order, whichever side wins each
// race. The timer runs from 0 to 1.5 ms, across a message's pauses, so reads
// are given up at every point of a message and both sides win under any load.
inline asio::awaitable<void> race_reads(WsStream& ws, int count) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  int next = 0, timer_won = 0, read_won = 0;
  unsigned seed = 54321;
  // Checks a message and asks for the next one.
  auto take = [&](const Result<WsMessage>& m) -> asio::awaitable<bool> {
    if (!m) {
      ADD_FAILURE() << m.error();
      co_return false;
    }
    EXPECT_EQ(m.value().payload, fragment_message(next)) << "message " << next;
    if (++next == count) co_return true;
    const auto asked = co_await ws.async_send(Opcode::text, "next");
    if (!asked) ADD_FAILURE() << asked.error();
    co_return asked.ok();
  };
  for (int race = 0; race < 1000 && next < count; ++race) {
    seed = seed * 1103515245 + 12345;
    timer.expires_after(std::chrono::microseconds((seed >> 8) % 1500));
    auto winner = co_await (ws.async_read() || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (winner.index() == 0) {
      ++read_won;
      if (!co_await take(std::get<0>(winner))) co_return;
    } else {
      ++timer_won;
    }
  }
  while (next < count)
    if (!co_await take(co_await ws.async_read())) co_return;
  EXPECT_GE(timer_won, 10);
  EXPECT_GE(read_won, 10);
}

}  // namespace corvix::ws::testing
