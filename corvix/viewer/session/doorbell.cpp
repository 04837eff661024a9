#include "session/doorbell.h"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvix::viewer::session {

Doorbell::Doorbell(boost::asio::any_io_executor strand) : shared_(std::make_shared<Shared>()), owner_(true) {
  shared_->strand = std::move(strand);
}

Doorbell::~Doorbell() {
  if (!owner_) return;
  std::lock_guard hold(shared_->lock);
  shared_->strand = {};
  shared_->waiting = nullptr;
}

void Doorbell::ring() const {
  std::lock_guard hold(shared_->lock);
  if (!shared_->strand) return;
  shared_->rung = true;
  boost::asio::post(shared_->strand, [shared = shared_] {
    std::lock_guard inner(shared->lock);
    if (shared->waiting) shared->waiting->cancel();
  });
}

boost::asio::awaitable<void> Doorbell::wait() const {
  const auto shared = shared_;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                  boost::asio::steady_timer::time_point::max());
  {
    std::lock_guard hold(shared->lock);
    if (shared->rung) {
      shared->rung = false;
      co_return;
    }
    shared->waiting = &timer;
  }
  // Unregisters the timer however the wait ends, also when the task is
  // destroyed while it waits.
  struct Unregister {
    Shared& shared;
    ~Unregister() {
      std::lock_guard hold(shared.lock);
      shared.waiting = nullptr;
      shared.rung = false;
    }
  } unregister{*shared};
  boost::system::error_code ignored;
  co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
}

}  // namespace corvix::viewer::session
