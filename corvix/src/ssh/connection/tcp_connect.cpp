#include "ssh/connection/tcp_connect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvix::ssh {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for a non-blocking connect; the error text, or empty on success.
std::string finish_connect(int fd, Clock::time_point end, const std::function<bool()>& cancelled) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return "connection timed out";
    if (cancelled()) return "connection closed";
    pollfd one{fd, POLLOUT, 0};
    const int ready = ::poll(&one, 1, static_cast<int>(std::min<long>(left, 200)));
    if (ready < 0 && errno != EINTR) return std::strerror(errno);
    if (ready <= 0) continue;
    int error = 0;
    socklen_t size = sizeof(error);
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    return error ? std::strerror(error) : std::string();
  }
}

}  // namespace

Result<int> tcp_connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit,
                        const std::function<bool()>& cancelled) {
  const auto end = Clock::now() + limit;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    return Error{::gai_strerror(rc)};
  std::string error = "could not resolve to any address";
  for (const addrinfo* a = found; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      error = std::strerror(errno);
      continue;
    }
    bool connected = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
      error = finish_connect(fd, end, cancelled);
      connected = error.empty();
    } else if (!connected) {
      error = std::strerror(errno);
    }
    if (connected) {
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      ::freeaddrinfo(found);
      return fd;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return Error{error};
}

}  // namespace corvix::ssh
