#include "system/open_link.h"

#include <gtest/gtest.h>

namespace corvix::system {
namespace {

TEST(CheckedWebLink, OnlyHttpAndHttpsLinksWithAHost) {
  struct Case {
    const char* link;
    const char* refusal;  // nullptr: taken as it is
  };
  const Case cases[] = {
      {"https://example.com/a?b=c#d", nullptr},
      {"HTTP://Example.com", nullptr},
      {"", "the link is empty or too long"},
      {"https://example.com/a b", "the link holds white space or control characters"},
      {"https://example.com/\x7f", "the link holds white space or control characters"},
      {"javascript:alert(1)", "the link is not a valid address"},
      {"file:///etc/passwd", "only http and https links are opened"},
      {"example.com", "the link is not a valid address"},
      {"http://", "the link is not a valid address"},
  };
  for (const Case& c : cases) {
    const auto checked = checked_web_link(c.link);
    if (!c.refusal) {
      ASSERT_TRUE(checked) << c.link << ": " << checked.error();
      EXPECT_EQ(checked.value(), c.link);
    } else {
      ASSERT_FALSE(checked) << c.link;
      EXPECT_EQ(checked.error(), c.refusal) << c.link;
    }
  }
}

}  // namespace
}  // namespace corvix::system
