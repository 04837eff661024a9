#include "session/ticket_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace corvix::viewer::session {
namespace {

TEST(TicketPipe, TicketGoesThroughAndTheDescriptorCloses) {
  auto fd = ticket_pipe("s3cret-ticket\n");
  ASSERT_TRUE(fd);
  EXPECT_NE(::fcntl(fd.value(), F_GETFD) & FD_CLOEXEC, 0);
  auto ticket = read_ticket_from_fd(fd.value());
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket.value(), "s3cret-ticket");
  EXPECT_EQ(::fcntl(fd.value(), F_GETFD), -1);
}

TEST(TicketPipe, LimitsAndTimeOut) {
  EXPECT_FALSE(ticket_pipe(std::string(kMaxTicketBytes + 1, 'x')));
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
