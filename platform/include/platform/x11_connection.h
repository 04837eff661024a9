// One connection to an X server, owned: the screen its display names, the
// extensions it has, and answers waited for with a time limit (xcb's own
// reply calls wait as long as the server stays silent). Requests themselves
// are xcb's; get() hands them the connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/result.h"

struct xcb_connection_t;
struct xcb_screen_t;
struct xcb_extension_t;
struct xcb_query_extension_reply_t;

namespace platform {

// Owner of one reply (or other malloc-ed block) that xcb hands back.
template <class T>
class XcbReply {
 public:
  XcbReply() = default;
  explicit XcbReply(T* pointer) : p_(pointer) {}
  XcbReply(XcbReply&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  XcbReply& operator=(XcbReply&& other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~XcbReply() { std::free(p_); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// "X error 9 (request 130.4)", of an xcb_generic_error_t.
template <class XError>
std::string x11_error_text(const XError& error) {
  return "X error " + std::to_string(error.error_code) + " (request " + std::to_string(error.major_code) + "." +
         std::to_string(error.minor_code) + ")";
}

class X11Connection {
 public:
  // Connects to the X display `display` names, DISPLAY when it is empty, and
  // to the screen the name picks. Fails with ErrorKind::unavailable when no
  // server answers there, ErrorKind::not_found when it has no such screen.
  // The descriptor is close-on-exec, as xcb makes it.
  static Result<X11Connection> open(const std::string& display = {});

  X11Connection(X11Connection&& other) noexcept;
  X11Connection& operator=(X11Connection&& other) noexcept;
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;
  ~X11Connection();

  xcb_connection_t* get() const { return c_; }
  const xcb_screen_t& screen() const { return *screen_; }
  std::uint32_t root() const;
  // The socket, to wait on for events.
  int descriptor() const;
  // Whether the connection has failed for good (the server went, or sent
  // what xcb cannot read).
  bool broken() const;

  // The extension's facts (first event, first error) when the server has it;
  // null when it has not.
  const xcb_query_extension_reply_t* extension(xcb_extension_t* id) const;

  // xcb_flush. Writing to a server that has gone raises SIGPIPE, and xcb
  // cannot ask the socket not to: the flush holds the signal back on this
  // thread and drops the one it caused. At most 0 when the connection failed.
  int flush() const;

  // The reply of request `sequence` within `limit`, or an error text that
  // begins with `what`: of kind timed_out when the server stays silent,
  // aborted when the connection broke.
  template <class T>
  Result<XcbReply<T>> reply(unsigned int sequence, const char* what, std::chrono::steady_clock::duration limit) const {
    auto answer = wait(sequence, std::chrono::steady_clock::now() + limit);
    if (!answer) return std::move(answer).failure().with_context(what);
    return XcbReply<T>(static_cast<T*>(answer.value()));
  }

  // Waits until the server has handled every request sent so far; the error
  // of `cookie`'s request (sent with its _checked form), if it had one, as a
  // text that begins with `what`. Of kind aborted when the server does not
  // answer within `limit`.
  template <class Cookie>
  Status check(Cookie cookie, const char* what, std::chrono::steady_clock::duration limit) const {
    return check_sequence(cookie.sequence, what, limit);
  }

 private:
  X11Connection(xcb_connection_t* c, const xcb_screen_t* screen) : c_(c), screen_(screen) {}
  // The reply (malloc-ed, the caller frees it) of request `sequence`. A
  // request without a reply is answered (null) once the server has handled it
  // and a later request has been answered.
  Result<void*> wait(unsigned int sequence, std::chrono::steady_clock::time_point deadline) const;
  Status check_sequence(unsigned int sequence, const char* what, std::chrono::steady_clock::duration limit) const;

  xcb_connection_t* c_ = nullptr;
  const xcb_screen_t* screen_ = nullptr;
};

}  // namespace platform
