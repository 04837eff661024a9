// A completion token adapter that marks its handler as a continuation of the
// handler that starts the operation.
//
// An operation that completes at once (a socket read with bytes waiting, a
// write the socket takes whole) has its handler queued. On a pool of threads a
// plain handler goes to the shared queue and wakes an idle thread, so a
// stream's strand moves to another thread after every such operation; a
// continuation stays on the thread that started it and runs once the current
// handler returns. For the loops of one stream, where each operation is
// started by the completion of the one before.
#pragma once

#include <boost/asio/associator.hpp>
#include <boost/asio/async_result.hpp>

#include <type_traits>
#include <utility>

namespace corvix::net {

template <class Token>
struct continuation_t {
  Token token;
};

template <class Token>
constexpr continuation_t<std::decay_t<Token>> as_continuation(Token&& token) {
  return {std::forward<Token>(token)};
}

template <class Handler>
struct continuation_handler {
  Handler handler;

  template <class... Args>
  void operator()(Args&&... args) {
    std::move(handler)(std::forward<Args>(args)...);
  }
};

template <class Handler>
bool asio_handler_is_continuation(continuation_handler<Handler>*) {
  return true;
}

}  // namespace corvix::net

namespace boost::asio {

template <class Token, class... Signatures>
struct async_result<corvix::net::continuation_t<Token>, Signatures...> {
  template <class Initiation>
  struct wrapped_initiation {
    Initiation initiation;

    template <class Handler, class... Args>
    void operator()(Handler&& handler, Args&&... args) {
      std::move(initiation)(corvix::net::continuation_handler<std::decay_t<Handler>>{std::forward<Handler>(handler)},
                            std::forward<Args>(args)...);
    }
  };

  template <class Initiation, class RawToken, class... Args>
  static auto initiate(Initiation&& initiation, RawToken&& token, Args&&... args) {
    using Inner = std::conditional_t<std::is_const_v<std::remove_reference_t<RawToken>>, const Token, Token>;
    return async_initiate<Inner, Signatures...>(
        wrapped_initiation<std::decay_t<Initiation>>{std::forward<Initiation>(initiation)}, token.token,
        std::forward<Args>(args)...);
  }
};

// The handler's executor, allocator and cancellation slot are the wrapped one's.
template <template <class, class> class Associator, class Handler, class DefaultCandidate>
struct associator<Associator, corvix::net::continuation_handler<Handler>, DefaultCandidate>
    : Associator<Handler, DefaultCandidate> {
  static typename Associator<Handler, DefaultCandidate>::type get(
      const corvix::net::continuation_handler<Handler>& h, const DefaultCandidate& candidate = DefaultCandidate()) noexcept {
    return Associator<Handler, DefaultCandidate>::get(h.handler, candidate);
  }
};

}  // namespace boost::asio
