#include "capture/x11_wait.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <xcb/xcbext.h>

#include <algorithm>

namespace quenlo::cap {

int flush_without_sigpipe(xcb_connection_t* c) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  const int flushed = xcb_flush(c);
  if (!sigismember(&before, SIGPIPE)) {
    sigset_t pending;
    sigpending(&pending);
    const timespec no_wait{0, 0};
    if (sigismember(&pending, SIGPIPE)) sigtimedwait(&pipe_signal, nullptr, &no_wait);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  return flushed;
}

X11Answer wait_for_answer(xcb_connection_t* c, unsigned int sequence, std::chrono::steady_clock::time_point deadline) {
  X11Answer answer;
  if (flush_without_sigpipe(c) <= 0) return answer;
  for (;;) {
    if (xcb_poll_for_reply(c, sequence, &answer.reply, &answer.error)) {
      answer.end = answer.error ? WaitEnd::x_error : WaitEnd::answered;
      return answer;
    }
    if (xcb_connection_has_error(c)) return answer;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      answer.end = WaitEnd::timed_out;
      return answer;
    }
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
  }
}

X11Answer check_request(xcb_connection_t* c, xcb_void_cookie_t checked,
                        std::chrono::steady_clock::time_point deadline) {
  const xcb_get_input_focus_cookie_t sync = xcb_get_input_focus(c);
  X11Answer synced = wait_for_answer(c, sync.sequence, deadline);
  std::free(synced.reply);
  std::free(synced.error);
  if (synced.end != WaitEnd::answered) return X11Answer{synced.end};
  // The server has answered a later request: the checked one is settled.
  X11Answer answer;
  if (!xcb_poll_for_reply(c, checked.sequence, &answer.reply, &answer.error)) return answer;
  std::free(answer.reply);
  answer.reply = nullptr;
  answer.end = answer.error ? WaitEnd::x_error : WaitEnd::answered;
  return answer;
}

zembrik::Status x11_checked(xcb_connection_t* c, xcb_void_cookie_t cookie, const char* what,
                            std::chrono::steady_clock::duration limit) {
  X11Answer answer = check_request(c, cookie, std::chrono::steady_clock::now() + limit);
  if (answer.end == WaitEnd::answered) return {};
  if (answer.end == WaitEnd::x_error) {
    zembrik::Error error{std::string(what) + ": " + x11_error_text(*answer.error)};
    std::free(answer.error);
    return error;
  }
  return zembrik::Error{std::string(what) + ": the X server did not answer", zembrik::ErrorKind::aborted};
}

std::string x11_error_text(const xcb_generic_error_t& error) {
  return "X error " + std::to_string(error.error_code) + " (request " + std::to_string(error.major_code) + "." +
         std::to_string(error.minor_code) + ")";
}

}  // namespace quenlo::cap
