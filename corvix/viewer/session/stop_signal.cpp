#include "session/stop_signal.h"

#include <boost/asio/use_awaitable.hpp>

namespace corvix::viewer::session {

void StopSignal::raise() {
  raised_.store(true);
  std::lock_guard hold(lock_);
  for (const auto& bell : bells_) bell.ring();
}

void StopSignal::attach(const Doorbell& bell) {
  {
    std::lock_guard hold(lock_);
    bells_.push_back(bell);
  }
  if (raised_.load()) bell.ring();
}

StopWatch::StopWatch(std::shared_ptr<StopSignal> signal, boost::asio::any_io_executor strand)
    : signal_(std::move(signal)), bell_(std::move(strand)) {
  signal_->attach(bell_);
}

boost::asio::awaitable<bool> StopWatch::wait() const {
  while (!signal_->raised()) co_await bell_.wait();
  co_return true;
}

}  // namespace corvix::viewer::session
