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

Result<int> ticket_pipe(const std::string& ticket) {
  if (ticket.size() > kMaxTicketBytes) return Error{"票据过长", ErrorKind::invalid_argument};
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return Error{std::string("pipe2: ") + std::strerror(errno)};
  platform::UniqueFd read_end(ends[0]), write_end(ends[1]);
  // A pipe holds at least 4096 bytes, so the write never waits for the reader.
  std::size_t done = 0;
  while (done < ticket.size()) {
    const ssize_t wrote = ::write(write_end.get(), ticket.data() + done, ticket.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return Error{std::string("写票据失败：") + std::strerror(errno)};
    done += static_cast<std::size_t>(wrote);
  }
  return read_end.release();
}

}  // namespace corvix::viewer::session
