// Wakes one task on its strand from any thread. A ring before the wait is
// kept, so none is lost; several rings before one wait count once.
//
// The doorbell made with the strand is its owner and lives with the task;
// copies only ring. When the owner goes, later rings do nothing, so threads
// that outlive the session runtime never touch it.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <mutex>

namespace corvix::viewer::session {

class Doorbell {
 public:
  // `strand` is the executor of the task that waits.
  explicit Doorbell(boost::asio::any_io_executor strand);
  Doorbell(const Doorbell& other) : shared_(other.shared_) {}
  Doorbell& operator=(const Doorbell&) = delete;
  ~Doorbell();

  // From any thread.
  void ring() const;
  // On the task's strand only; completes at once when rung since the last wait.
  boost::asio::awaitable<void> wait() const;

 private:
  struct Shared {
    std::mutex lock;
    boost::asio::any_io_executor strand;  // empty once the owner is gone
    boost::asio::steady_timer* waiting = nullptr;
    bool rung = false;
  };
  std::shared_ptr<Shared> shared_;
  bool owner_ = false;
};

}  // namespace corvix::viewer::session
