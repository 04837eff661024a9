// One asynchronous operation of a Boost.Beast or Asio stream, run on an
// io_context that the caller drives itself, within a time limit.
#pragma once

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <optional>

namespace corvix::net {

namespace detail {

inline void run_to_limit(boost::asio::io_context& io, std::chrono::steady_clock::duration limit) { io.run_for(limit); }
inline void run_to_limit(boost::asio::io_context& io, std::chrono::steady_clock::time_point deadline) {
  io.run_until(deadline);
}

}  // namespace detail

// Starts the operation (`start` is given its completion handler) and runs `io`
// until it completes or the limit passes: a span from now, or a point in time.
// Past the limit the stream's lowest layer is closed, the operation is run to
// its end, and the result is timed_out; otherwise it is the operation's own.
template <class Stream, class Limit, class Start>
boost::system::error_code run_within(boost::asio::io_context& io, Stream& stream, Limit limit, Start start) {
  std::optional<boost::system::error_code> result;
  start([&result](boost::system::error_code ec, auto&&...) { result = ec; });
  io.restart();
  detail::run_to_limit(io, limit);
  if (result) return *result;
  boost::beast::get_lowest_layer(stream).close();
  io.restart();
  io.run();
  return boost::asio::error::timed_out;
}

}  // namespace corvix::net
