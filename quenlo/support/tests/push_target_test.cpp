#include "support/push_target.h"

#include <gtest/gtest.h>

namespace quenlo::support {
namespace {

TEST(SocketLiteral, TakesNumericAddressesWithPortOnly) {
  const struct {
    const char* text;
    bool literal;
  } cases[] = {
      {"127.0.0.1:9000", true}, {"[::1]:9000", true},       {"[fe80::1]:0", true},
      {"localhost:9000", false}, {"127.0.0.1", false},       {"127.0.0.1:", false},
      {"127.0.0.1:70000", false}, {"::1:9000", false},       {"[::1]9000", false},
      {"127.0.0.1:+9", false},   {"1.2.3:4", false},          {"", false},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_socket_literal(c.text);
    EXPECT_EQ(parsed.ok(), c.literal) << c.text;
    if (!parsed) {
      EXPECT_EQ(parsed.error(), "invalid socket address syntax");
    }
  }
}

TEST(ResolveHostPort, RefusesWithTheUsersTexts) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {":9000", "「:9000」的主机名为空"},
      {"relayhost", "「relayhost」缺少端口（要写成 host:port）"},
      {"relay:99999", "「99999」的端口不是数字"},
      {"relay:9a", "「9a」的端口不是数字"},
      {"relay:", "「」的端口不是数字"},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve_host_port(c.text);
    ASSERT_FALSE(resolved) << c.text;
    EXPECT_EQ(resolved.error(), c.error);
  }
}

TEST(ResolveHostPort, TakesLiteralsAsTheyAreAndResolvesNames) {
  EXPECT_EQ(resolve_host_port("[::1]:4000").value().text, "[::1]:4000");
  EXPECT_EQ(resolve_host_port("10.1.2.3:4000").value().text, "10.1.2.3:4000");
  const auto local = resolve_host_port("localhost:+4000");
  ASSERT_TRUE(local) << local.error();
  EXPECT_TRUE(local.value().text == "127.0.0.1:4000" || local.value().text == "[::1]:4000") << local.value().text;
}

TEST(PushTarget, SplitsAddressRoomAndToken) {
  using Text = std::optional<std::string>;
  const struct {
    const char* text;
    Text room, token;
  } cases[] = {
      {"127.0.0.1:7000", {}, {}},
      {"127.0.0.1:7000/room1", "room1", {}},
      {"127.0.0.1:7000/room1/", "room1", {}},
      {"127.0.0.1:7000/room1/tok", "room1", "tok"},
      {"127.0.0.1:7000/room1/tok/with/slashes", "room1", "tok/with/slashes"},
  };
  for (const auto& c : cases) {
    const auto target = parse_push_target(c.text);
    ASSERT_TRUE(target) << c.text << ": " << target.error();
    EXPECT_EQ(target.value().addr.text, "127.0.0.1:7000");
    EXPECT_EQ(target.value().room, c.room) << c.text;
    EXPECT_EQ(target.value().token, c.token) << c.text;
  }
}

TEST(PushTarget, RefusesAnEmptyRoomAndABadAddressFirst) {
  EXPECT_EQ(parse_push_target("127.0.0.1:7000/").error(), "房间名不能为空");
  EXPECT_EQ(parse_push_target("127.0.0.1:7000//tok").error(), "房间名不能为空");
  EXPECT_EQ(parse_push_target("relay:99999//").error(), "「relay:99999」不是合法的 host:port：「99999」的端口不是数字");
}

}  // namespace
}  // namespace quenlo::support
