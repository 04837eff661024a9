#include <gtest/gtest.h>

#include "core/launch_args.h"

namespace corvix {
namespace {

TEST(LaunchArgs, ServeAndPort) {
  struct Case {
    std::vector<std::string_view> args;
    bool serve;
    std::optional<std::uint16_t> port;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{}, false, std::nullopt, ""},
      {{"--serve"}, true, std::nullopt, ""},
      {{"--serve", "--port", "8080"}, true, 8080, ""},
      {{"--port", "0", "--serve"}, true, 0, ""},
      {{"--serve", "--port", "65536"}, false, 0, "--port: not a port number: 65536"},
      {{"--serve", "--port", "80x"}, false, 0, "--port: not a port number: 80x"},
      {{"--serve", "--port", "-1"}, false, 0, "--port: not a port number: -1"},
      {{"--serve", "--port"}, false, 0, "--port needs a number"},
      {{"--port", "80"}, false, 0, "--port belongs to --serve"},
      {{"--verbose"}, false, 0, "unknown argument: --verbose"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_launch_args(c.args);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      EXPECT_EQ(parsed.value().serve, c.serve);
      EXPECT_EQ(parsed.value().port, c.port);
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace corvix
