#include "vorlink/tcp_stream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "socket_util.h"

namespace vorlink {

namespace {

IoError errno_error() {
  const int error = errno;
  if (error == EAGAIN || error == EWOULDBLOCK) return {IoErrorKind::timed_out, detail::errno_text(ETIMEDOUT)};
  const IoErrorKind kind = error == ECONNRESET || error == EPIPE ? IoErrorKind::connection_aborted : IoErrorKind::other;
  return {kind, detail::errno_text(error)};
}

}  // namespace

TcpStreamConn::~TcpStreamConn() { ::close(fd_); }

IoResult<std::size_t> TcpStreamConn::write(std::span<const std::uint8_t> bytes) {
  for (;;) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return errno_error();
  }
}

IoResult<bool> TcpStreamConn::flush() { return true; }

IoResult<bool> TcpStreamConn::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    auto n = write(bytes);
    if (!n) return n.error();
    bytes = bytes.subspan(n.value());
  }
  return true;
}

IoResult<std::size_t> TcpStreamConn::read(std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return errno_error();
  }
}

IoResult<bool> TcpStreamConn::set_write_timeout(std::optional<std::chrono::milliseconds> timeout) {
  if (auto set = detail::set_socket_timeout(fd_, SO_SNDTIMEO, timeout.value_or(std::chrono::milliseconds::zero()));
      !set) {
    return IoError{IoErrorKind::other, set.error()};
  }
  return true;
}

IoResult<bool> TcpStreamConn::set_nodelay(bool on) {
  const int value = on ? 1 : 0;
  if (::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0) return errno_error();
  return true;
}

}  // namespace vorlink
