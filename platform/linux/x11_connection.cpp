#include "platform/x11_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>

namespace platform {

Result<X11Connection> X11Connection::open(const std::string& display) {
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen_number);
  const std::string name = display.empty() ? "DISPLAY" : display;
  const Error no_screen{"the X display " + name + " has no such screen", ErrorKind::not_found};
  if (const int failed = xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    if (failed == XCB_CONN_CLOSED_INVALID_SCREEN) return no_screen;
    return Error{"cannot connect to the X display " + name, ErrorKind::unavailable};
  }
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) {
    xcb_disconnect(c);
    return no_screen;
  }
  // xcb opens its socket close-on-exec; made so here should a build of it not.
  const int fd = xcb_get_file_descriptor(c);
  if (const int flags = ::fcntl(fd, F_GETFD); flags >= 0 && !(flags & FD_CLOEXEC))
    ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  return X11Connection(c, screens.data);
}

X11Connection::X11Connection(X11Connection&& other) noexcept
    : c_(std::exchange(other.c_, nullptr)), screen_(std::exchange(other.screen_, nullptr)) {}

X11Connection& X11Connection::operator=(X11Connection&& other) noexcept {
  std::swap(c_, other.c_);
  std::swap(screen_, other.screen_);
  return *this;
}

X11Connection::~X11Connection() {
  if (c_) xcb_disconnect(c_);
}

std::uint32_t X11Connection::root() const { return screen_->root; }

int X11Connection::descriptor() const { return xcb_get_file_descriptor(c_); }

bool X11Connection::broken() const { return xcb_connection_has_error(c_) != 0; }

const xcb_query_extension_reply_t* X11Connection::extension(xcb_extension_t* id) const {
  const xcb_query_extension_reply_t* data = xcb_get_extension_data(c_, id);
  return data && data->present ? data : nullptr;
}

int X11Connection::flush() const {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  const int flushed = xcb_flush(c_);
  if (!sigismember(&before, SIGPIPE)) {
    sigset_t pending;
    sigpending(&pending);
    const timespec no_wait{0, 0};
    if (sigismember(&pending, SIGPIPE)) sigtimedwait(&pipe_signal, nullptr, &no_wait);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  return flushed;
}

Result<void*> X11Connection::wait(unsigned int sequence, std::chrono::steady_clock::time_point deadline) const {
  const Error broke{"the X server connection broke", ErrorKind::aborted};
  if (flush() <= 0) return broke;
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(c_, sequence, &reply, &error)) {
      if (!error) return reply;
      Error failed{x11_error_text(*error)};
      std::free(error);
      return failed;
    }
    if (xcb_connection_has_error(c_)) return broke;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Error{"the X server did not answer in time", ErrorKind::timed_out};
    pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
  }
}

Status X11Connection::check_sequence(unsigned int sequence, const char* what,
                                     std::chrono::steady_clock::duration limit) const {
  const Error silent{std::string(what) + ": the X server did not answer", ErrorKind::aborted};
  auto synced = wait(xcb_get_input_focus(c_).sequence, std::chrono::steady_clock::now() + limit);
  if (!synced) return silent;
  std::free(synced.value());
  // The server has answered a later request: the checked one is settled.
  void* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  if (!xcb_poll_for_reply(c_, sequence, &reply, &error)) return silent;
  std::free(reply);
  if (!error) return {};
  Error failed{std::string(what) + ": " + x11_error_text(*error)};
  std::free(error);
  return failed;
}

}  // namespace platform
