// Wakes one task on its strand from any thread. A ring before the wait is
// kept, so none is lost; several rings before one wait count once.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>

namespace corvix::viewer::session {

class Doorbell {
 public:
  // `strand` is the executor of the task that waits.
  explicit Doorbell(boost::asio::any_io_executor strand);
  // From any thread.
  void ring() const;
  // On the task's strand only; completes at once when rung since the last wait.
  boost::asio::awaitable<void> wait() const;

 private:
  struct State {
    explicit State(boost::asio::any_io_executor strand) : timer(std::move(strand)) {}
    boost::asio::steady_timer timer;
    bool rung = false;  // touched on the strand only
  };
  std::shared_ptr<State> state_;
};

}  // namespace corvix::viewer::session
