// The session's stop signal: raised once by stop_viewer_session, watched by
// every task. A task that starts watching after the stop sees it at once.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "session/doorbell.h"

namespace corvix::viewer::session {

class StopSignal {
 public:
  void raise();
  bool raised() const { return raised_.load(); }
  void attach(const Doorbell& bell);

 private:
  std::atomic<bool> raised_{false};
  std::mutex lock_;
  std::vector<Doorbell> bells_;
};

// One task's watch on the signal, on the task's strand.
class StopWatch {
 public:
  StopWatch(std::shared_ptr<StopSignal> signal, boost::asio::any_io_executor strand);
  bool raised() const { return signal_->raised(); }
  // Completes (with true) once the signal is raised.
  boost::asio::awaitable<bool> wait() const;

 private:
  std::shared_ptr<StopSignal> signal_;
  Doorbell bell_;
};

}  // namespace corvix::viewer::session
