#include "session/ticket_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace corvix::viewer::session {

Result<std::string> read_ticket_from_fd(int fd, std::chrono::milliseconds limit) {
  platform::UniqueFd owned(fd);
  if (fd < 0) return Error{"票据描述符无效", ErrorKind::invalid_argument};
  std::string ticket;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Error{"读票据超时", ErrorKind::timed_out};
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Error{std::string("读票据失败：") + std::strerror(errno)};
    if (ready == 0) continue;
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Error{std::string("读票据失败：") + std::strerror(errno)};
    if (got == 0) break;
    ticket.append(buffer, static_cast<std::size_t>(got));
    if (ticket.size() > kMaxTicketBytes) return Error{"票据过长", ErrorKind::invalid_data};
  }
  if (!ticket.empty() && ticket.back() == '\n') ticket.pop_back();
  return ticket;
}

}  // namespace corvix::viewer::session
