// The stream channel task: the agent's H.264 stream from the relay's
// "stream" channel (or the direct link) cut into pictures, filtered for
// duplicates and handed to the decoder queue; status lines for the window,
// a watch on a silent stream that heals it by reconnecting, and the stream
// dump while its marker file exists.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <memory>

#include "decode/decode_stats.h"
#include "decode/decoder_thread.h"
#include "session/stop_signal.h"
#include "session/viewer_event.h"
#include "session/viewer_settings.h"
#include "viewer_stats.h"
#include "window/input_queue.h"

namespace corvix::viewer::stream {

// Connection attempts and lost connections in a row before the task gives up.
inline constexpr std::uint32_t kMaxRetries = 5;
// Waits of 1 ms for room in the decoder queue before a picture is given up.
inline constexpr int kFeedWaits = 25;

struct StreamChannelLinks {
  session::ViewerSettings settings;
  std::shared_ptr<ViewerStats> stats;
  std::shared_ptr<DecodeStats> decode;
  session::ViewerEventLink events;
  DecoderCommandSender decoder;
  std::shared_ptr<InputQueue> commands;
  std::shared_ptr<session::StopSignal> stop;
  // Runs the direct link's own work; the attempt itself runs on a thread of its own.
  boost::asio::thread_pool* runtime = nullptr;
};

// Runs on a strand of the session runtime until the stop signal, a refusal
// by the relay, or the sixth failed connection in a row.
boost::asio::awaitable<void> run_stream_channel(StreamChannelLinks links);

}  // namespace corvix::viewer::stream
