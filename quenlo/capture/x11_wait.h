// Answers from the X server waited for with a time limit: xcb's own reply
// calls wait as long as the server stays silent.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/result.h"

namespace quenlo::cap {

enum class WaitEnd { answered, x_error, timed_out, broken };

struct X11Answer {
  WaitEnd end = WaitEnd::broken;
  void* reply = nullptr;                 // malloc-ed; the caller frees it
  xcb_generic_error_t* error = nullptr;  // malloc-ed; the caller frees it
};

// xcb_flush. Writing to a server that has gone raises SIGPIPE, and xcb cannot
// ask the socket not to: the flush holds the signal back on this thread and
// drops the one it caused.
int flush_without_sigpipe(xcb_connection_t* c);

// Waits for the reply or error of request `sequence` until `deadline`. A
// request without a reply is answered once the server has handled it and a
// later request has been answered.
X11Answer wait_for_answer(xcb_connection_t* c, unsigned int sequence, std::chrono::steady_clock::time_point deadline);

// Waits until the server has handled every request sent so far; the error of
// `checked` (a request sent with its _checked form), if it had one.
X11Answer check_request(xcb_connection_t* c, xcb_void_cookie_t checked, std::chrono::steady_clock::time_point deadline);

// "X error 9 (request 130.4)"
std::string x11_error_text(const xcb_generic_error_t& error);

struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using X11Reply = std::unique_ptr<T, FreeReply>;

// The reply of request `sequence` within `limit`, or an error text that
// begins with `what`.
template <class T>
zembrik::Result<X11Reply<T>> x11_reply(xcb_connection_t* c, unsigned int sequence, const char* what,
                                       std::chrono::steady_clock::duration limit) {
  X11Answer answer = wait_for_answer(c, sequence, std::chrono::steady_clock::now() + limit);
  switch (answer.end) {
    case WaitEnd::answered: return X11Reply<T>(static_cast<T*>(answer.reply));
    case WaitEnd::x_error: {
      zembrik::Error error{std::string(what) + ": " + x11_error_text(*answer.error)};
      std::free(answer.error);
      return error;
    }
    case WaitEnd::timed_out:
      return zembrik::Error{std::string(what) + ": the X server did not answer in time", zembrik::ErrorKind::timed_out};
    case WaitEnd::broken: break;
  }
  return zembrik::Error{std::string(what) + ": the X server connection broke", zembrik::ErrorKind::aborted};
}

// check_request within `limit` as a status.
zembrik::Status x11_checked(xcb_connection_t* c, xcb_void_cookie_t cookie, const char* what,
                            std::chrono::steady_clock::duration limit);

}  // namespace quenlo::cap
