// A relay's buffer passes bytes on in the order they came, whatever sizes
// they are read and passed on in, across moves to its front and growth.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ssh/connection/relay_bytes.h"

namespace corvix::ssh {
namespace {

TEST(RelayBytes, BytesLeaveInTheOrderTheyCameThroughMovesAndGrowth) {
  struct Case {
    std::size_t read;     // bytes read onto the end per step
    std::size_t passed;   // bytes passed on from the front per step
  };
  // Passing on less than is read grows the buffer; more empties it now and
  // then; equal sizes with an offset keep moving the rest to the front.
  for (const Case c : {Case{1000, 700}, Case{700, 1000}, Case{4096, 4096}, Case{3, 5000}, Case{65536, 1}}) {
    RelayBytes buffer;
    std::string in, out;
    std::size_t next = 0;
    for (int step = 0; step < 400; ++step) {
      char* room = buffer.room(c.read);
      for (std::size_t i = 0; i < c.read; ++i) room[i] = static_cast<char>('a' + (next + i) % 23);
      in.append(room, c.read);
      buffer.grew(c.read);
      next += c.read;
      const std::size_t n = std::min(c.passed, buffer.size());
      out.append(buffer.data(), n);
      buffer.consume(n);
    }
    out.append(buffer.data(), buffer.size());
    buffer.consume(buffer.size());
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(out, in) << c.read << "/" << c.passed;
  }
}

TEST(RelayBytes, AppendedTextAndClearing) {
  RelayBytes buffer;
  buffer.append("greeting ");
  buffer.consume(3);
  buffer.append("and more");
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), "eting and more");
  buffer.clear();
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.size(), 0u);
}

}  // namespace
}  // namespace corvix::ssh
