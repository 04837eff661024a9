#include "vorlink/io_error.h"

#include <cerrno>

#include "socket_util.h"

namespace vorlink {

zembrik::Error socket_error(int error) {
  using zembrik::ErrorKind;
  if (error == EAGAIN || error == EWOULDBLOCK) return {detail::errno_text(ETIMEDOUT), ErrorKind::timed_out};
  switch (error) {
    case ETIMEDOUT: return {detail::errno_text(error), ErrorKind::timed_out};
    case ECONNREFUSED: return {detail::errno_text(error), ErrorKind::refused};
    case ECONNRESET:
    case EPIPE: return {detail::errno_text(error), ErrorKind::aborted};
    default: return {detail::errno_text(error)};
  }
}

}  // namespace vorlink
