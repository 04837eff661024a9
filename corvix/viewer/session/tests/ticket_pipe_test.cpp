#include "session/ticket_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace corvix::viewer::session {
namespace {

// The read end of a pipe that holds `text`, its write end closed.
int pipe_holding(const std::string& text) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  const bool written = ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(ends[1]);
  if (written) return ends[0];
  ::close(ends[0]);
  return -1;
}

TEST(TicketPipe, TicketGoesThroughAndTheDescriptorCloses) {
  const int fd = pipe_holding("s3cret-ticket\n");
  ASSERT_GE(fd, 0);
  auto ticket = read_ticket_from_fd(fd);
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket.value(), "s3cret-ticket");
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST(TicketPipe, LimitsAndTimeOut) {
  EXPECT_FALSE(read_ticket_from_fd(pipe_holding(std::string(kMaxTicketBytes + 1, 'x'))));
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // A writer that never finishes: the read gives up at its limit.
  auto stalled = read_ticket_from_fd(ends[0], std::chrono::milliseconds(200));
  EXPECT_FALSE(stalled);
  EXPECT_EQ(stalled.kind(), ErrorKind::timed_out);
  ::close(ends[1]);
  EXPECT_FALSE(read_ticket_from_fd(-1));
}

}  // namespace
}  // namespace corvix::viewer::session
