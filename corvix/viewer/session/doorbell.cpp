#include "session/doorbell.h"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvix::viewer::session {

Doorbell::Doorbell(boost::asio::any_io_executor strand) : state_(std::make_shared<State>(std::move(strand))) {}

void Doorbell::ring() const {
  boost::asio::post(state_->timer.get_executor(), [state = state_] {
    state->rung = true;
    state->timer.cancel();
  });
}

boost::asio::awaitable<void> Doorbell::wait() const {
  const auto state = state_;
  if (!state->rung) {
    state->timer.expires_at(boost::asio::steady_timer::time_point::max());
    boost::system::error_code ignored;
    co_await state->timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
  }
  state->rung = false;
}

}  // namespace corvix::viewer::session
