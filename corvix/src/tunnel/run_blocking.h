// A blocking call run on a pool and awaited for at most a time limit; the
// caller goes on without it when the limit passes first (the call then runs
// on to its end unobserved).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvix::tunnel {

// The awaiting task must run on a strand (or a one-thread context).
template <class T>
boost::asio::awaitable<std::optional<T>> run_blocking(boost::asio::any_io_executor pool, std::function<T()> call,
                                                      std::chrono::milliseconds limit) {
  namespace asio = boost::asio;
  const asio::any_io_executor here = co_await asio::this_coro::executor;
  struct Shared {
    explicit Shared(const asio::any_io_executor& executor) : timer(executor) {}
    asio::steady_timer timer;
    std::optional<T> value;
  };
  auto shared = std::make_shared<Shared>(here);
  shared->timer.expires_after(limit);
  asio::post(pool, [shared, here, call = std::move(call)]() mutable {
    T value = call();
    asio::post(here, [shared, value = std::move(value)]() mutable {
      shared->value = std::move(value);
      shared->timer.cancel();
    });
  });
  co_await shared->timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return std::move(shared->value);
}

}  // namespace corvix::tunnel
