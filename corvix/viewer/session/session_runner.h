// The network half of one viewer session: a task runtime of two worker
// threads, the channel tasks on it (each on a strand of its own), the stop
// signal that ends them, and the seam where further channels plug in.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "decode/decode_stats.h"
#include "desk_clip/clipboard_worker.h"
#include "decode/decoder_thread.h"
#include "session/stop_signal.h"
#include "session/viewer_event.h"
#include "session/viewer_settings.h"
#include "viewer_stats.h"
#include "window/input_queue.h"

namespace corvix::viewer::session {

inline constexpr std::size_t kSessionWorkers = 2;

// What a channel task that plugs in (the clip and file channels) is given.
// Its awaitable runs on a strand of its own and must race its waits against
// `stop` (StopWatch); it is aborted at its next suspension when the session
// stops.
struct ChannelContext {
  ViewerSettings settings;  // a copy; the shared cells are shared
  std::shared_ptr<ViewerStats> stats;
  ViewerEventLink events;
  std::shared_ptr<StopSignal> stop;
  boost::asio::thread_pool* runtime = nullptr;
};
struct ChannelTask {
  std::string name;
  std::function<boost::asio::awaitable<void>(ChannelContext)> run;
};

struct SessionLinks {
  ViewerSettings settings;
  std::shared_ptr<ViewerStats> stats;
  std::shared_ptr<DecodeStats> decode;
  ViewerEventLink events;
  DecoderCommandSender decoder;
  // `input_commands`: the window and the probe send, the input task receives.
  std::shared_ptr<InputQueue> commands;
  // The desktop clipboard; when set, the file channel and then the clip
  // channel start after the stream and input tasks.
  std::shared_ptr<desk_clip::ClipboardWorker> clipboard;
  // Started after those.
  std::vector<ChannelTask> more_channels;
};

struct TaskHandle {
  std::string name;
  boost::asio::any_io_executor strand;
  std::shared_ptr<boost::asio::cancellation_signal> abort;
};

// How many tasks are still running, for a bounded wait at the end.
struct LiveTasks {
  std::mutex lock;
  std::condition_variable ended;
  std::size_t count = 0;
};

struct SessionHandle {
  std::shared_ptr<StopSignal> stop;
  std::vector<TaskHandle> tasks;  // in start order
  std::shared_ptr<LiveTasks> live = std::make_shared<LiveTasks>();
};

// Starts the tasks on `runtime` and returns at once. A relay address or a
// room that must not be used posts one status line and starts nothing.
SessionHandle run_viewer_session(boost::asio::thread_pool& runtime, SessionLinks links);
// Raises the stop signal and aborts every task.
void stop_viewer_session(SessionHandle handle);

// Waits up to `limit` for every task of the session to end; false when
// some did not.
bool wait_session_tasks(const SessionHandle& handle, std::chrono::milliseconds limit);

// The runtime with its session: built by the session thread, ended by its
// destructor: stop and abort, up to a second for the tasks to end, then the
// runtime stops and its workers are joined.
class SessionRuntime {
 public:
  explicit SessionRuntime(SessionLinks links);
  ~SessionRuntime();
  SessionRuntime(const SessionRuntime&) = delete;
  SessionRuntime& operator=(const SessionRuntime&) = delete;
  const SessionHandle& handle() const { return handle_; }

 private:
  boost::asio::thread_pool runtime_{kSessionWorkers};
  SessionHandle handle_;
};

}  // namespace corvix::viewer::session
