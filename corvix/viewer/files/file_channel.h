// The viewer's file channel: one relay connection at a time, a transfer
// worker per connection fed with its frames and a 50-ms tick, pulls taken
// from the clip channel and their results handed back, and reconnects after
// 400, 800 … 8000 ms without end until the session stops or the relay
// refuses the channel.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <memory>
#include <string>

#include "files/channel_transport.h"
#include "files/file_pull.h"

namespace corvix::viewer::files {

// The link between the clip channel and the file channel: requests one at a
// time from the clip channel, results back with a wake-up for its wait.
// Either side may run on its own strand.
class PullLink {
 public:
  explicit PullLink(const boost::asio::any_io_executor& executor) : wake_(executor, 1) {}
  void send_request(FilePullRequest request);
  std::optional<FilePullRequest> take_request();
  void send_result(FilePullResult result);
  std::optional<FilePullResult> take_result();
  // Completes once a result was sent after the last wait (at once when one
  // was sent since); safe to abandon.
  boost::asio::awaitable<void> wait_result();

 private:
  std::mutex mutex_;
  std::deque<FilePullRequest> requests_;
  std::deque<FilePullResult> results_;
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> wake_;
};

enum class ChannelEnd { stopped, refused, broken };
struct ConnectionEnd {
  ChannelEnd how = ChannelEnd::broken;
  std::string reason;
};

// One connection from its first turn to its end; `cells.file_send_active`
// is false again afterwards.
boost::asio::awaitable<ConnectionEnd> run_file_connection(ChannelTransport& transport, FileCells& cells, PullLink& link,
                                                          StopCheck stopped);

// The whole channel for the session.
boost::asio::awaitable<void> run_file_channel(ChannelOpener open, FileCells& cells, PullLink& link, StopCheck stopped);

// The waits between attempts: 400 ms, doubled after each, at most 8000 ms.
std::uint64_t next_reconnect_delay(std::uint64_t delay_ms);

}  // namespace corvix::viewer::files
