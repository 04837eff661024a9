#include "vorlink/tcp_stream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "socket_util.h"
#include "vorlink/io_error.h"

namespace vorlink {

TcpStreamConn::~TcpStreamConn() { ::close(fd_); }

zembrik::Result<std::size_t> TcpStreamConn::write(std::span<const std::uint8_t> bytes) {
  for (;;) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return socket_error(errno);
  }
}

zembrik::Status TcpStreamConn::flush() { return {}; }

zembrik::Status TcpStreamConn::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    auto n = write(bytes);
    if (!n) return std::move(n).failure();
    bytes = bytes.subspan(n.value());
  }
  return {};
}

zembrik::Result<std::size_t> TcpStreamConn::read(std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return socket_error(errno);
  }
}

zembrik::Status TcpStreamConn::set_write_timeout(std::optional<std::chrono::milliseconds> timeout) {
  return detail::set_socket_timeout(fd_, SO_SNDTIMEO, timeout.value_or(std::chrono::milliseconds::zero()));
}

zembrik::Status TcpStreamConn::set_nodelay(bool on) {
  const int value = on ? 1 : 0;
  if (::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0) return socket_error(errno);
  return {};
}

}  // namespace vorlink
