#include "desk_protocol/relay_handshake.h"

#include <gtest/gtest.h>

namespace desk_protocol {
namespace {

TEST(RelayHandshake, Lines) {
  struct Case {
    std::string_view room, role, channel, ticket, line;
  };
  for (const Case& c : {
           Case{"r1", kHostRole, "input", "", "DESK/1 r1 host input\n"},
           Case{"r1", kHostRole, "file", "tk", "DESK/1 r1 host file tk\n"},
           Case{"r1", kClientRole, "clip", "", "DESK/1 r1 client clip\n"},
           Case{"r1", kClientRole, "clip", " ", "DESK/1 r1 client clip  \n"},
       }) {
    EXPECT_EQ(relay_handshake_line(c.room, c.role, c.channel, c.ticket), c.line);
  }
}

}  // namespace
}  // namespace desk_protocol
