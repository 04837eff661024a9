// Answers from the X server waited for with a time limit: xcb's own reply
// calls wait as long as the server stays silent.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace quenlo::cap {

enum class WaitEnd { answered, x_error, timed_out, broken };

struct X11Answer {
  WaitEnd end = WaitEnd::broken;
  void* reply = nullptr;               // malloc-ed; the caller frees it
  xcb_generic_error_t* error = nullptr;  // malloc-ed; the caller frees it
};

// Waits for the reply or error of request `sequence` until `deadline`. A
// request without a reply is answered once the server has handled it and a
// later request has been answered.
X11Answer wait_for_answer(xcb_connection_t* c, unsigned int sequence, std::chrono::steady_clock::time_point deadline);

// Waits until the server has handled every request sent so far; the error of
// `checked` (a request sent with its _checked form), if it had one.
X11Answer check_request(xcb_connection_t* c, xcb_void_cookie_t checked, std::chrono::steady_clock::time_point deadline);

// "X error 9 (request 130.4)"
std::string x11_error_text(const xcb_generic_error_t& error);

}  // namespace quenlo::cap
