// The standalone viewer's command line.
#include <gtest/gtest.h>

#include "core/desk_view_args.h"
#include "store_fixture.h"

namespace corvix {
namespace {

std::optional<ViewerLaunchArgs> parse(std::vector<std::string_view> args) { return parse_viewer_args(args); }

TEST(DeskViewArgs, TicketDescriptor) {
  const auto with_fd = parse({"--desk-view", "wss://relay", "room", "--ticket-fd", "7"});
  ASSERT_TRUE(with_fd);
  EXPECT_EQ(with_fd->ticket_fd, 7);
  EXPECT_EQ(with_fd->token, "");
  // Standard input is where the desk launcher puts it.
  EXPECT_EQ(parse({"--desk-view", "wss://relay", "room", "--ticket-fd", "0"})->ticket_fd, 0);
  // The output streams and junk are not a ticket descriptor.
  for (std::string_view bad : {"1", "2", "-1", "x", ""}) {
    const auto refused = parse({"--desk-view", "wss://relay", "room", "--ticket-fd", bad});
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->ticket_fd) << bad;
  }
}

TEST(DeskViewArgs, WhenTheViewerStarts) {
  EXPECT_FALSE(parse({}).has_value());
  EXPECT_FALSE(parse({"--desk-view"}).has_value());
  EXPECT_FALSE(parse({"--desk-view", "wss://relay"}).has_value());
  EXPECT_FALSE(parse({"--desk-view", "wss://relay", "--room"}).has_value());
  EXPECT_FALSE(parse({"--desk-view", "--relay", "room"}).has_value());
  EXPECT_FALSE(parse({"--serve", "wss://relay", "room"}).has_value());

  const auto plain = parse({"--desk-view", "wss://relay", "room-1"});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->token, "");
  EXPECT_EQ(plain->title, "ZembrikShell 远程桌面 — room-1");
  EXPECT_EQ(plain->quality, 2);
  EXPECT_EQ(plain->quality_cap, 3);

  const auto with_token = parse({"--desk-view", "r", "room", "ticket", "--title", "A", "--title", "B"});
  ASSERT_TRUE(with_token);
  EXPECT_EQ(with_token->token, "ticket");
  EXPECT_EQ(with_token->title, "B");  // the last occurrence decides

  const auto options_first = parse({"--desk-view", "r", "room", "--report", "/tmp/r.json", "--unknown", "x"});
  ASSERT_TRUE(options_first);
  EXPECT_EQ(options_first->token, "");
  EXPECT_EQ(options_first->report, std::optional<std::string>("/tmp/r.json"));
}

TEST(DeskViewArgs, QualityAndDirectRelay) {
  const std::vector<std::tuple<const char*, const char*, std::uint16_t, std::uint16_t>> cases = {
      {"3", "2", 3, 2}, {"4", "0", 2, 3}, {"abc", " 1 ", 2, 1}, {" 1", "3", 1, 3}};
  for (const auto& [quality, cap, expected_quality, expected_cap] : cases) {
    const auto launch = parse({"--desk-view", "r", "room", "--quality", quality, "--qcap", cap});
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->quality, expected_quality) << quality;
    EXPECT_EQ(launch->quality_cap, expected_cap) << cap;
  }
  testing::LogCapture log;
  EXPECT_EQ(parse({"--desk-view", "r", "room", "--direct-relay", " 127.0.0.1:7000 "})->direct_relay,
            std::optional<std::string>("127.0.0.1:7000"));
  EXPECT_EQ(parse({"--desk-view", "r", "room", "--direct-relay", "[::1]:7000"})->direct_relay,
            std::optional<std::string>("[::1]:7000"));
  EXPECT_EQ(parse({"--desk-view", "r", "room", "--direct-relay", "localhost:7000"})->direct_relay,
            std::optional<std::string>("127.0.0.1:7000"));
  EXPECT_FALSE(parse({"--desk-view", "r", "room", "--direct-relay", "   "})->direct_relay.has_value());
  EXPECT_TRUE(log.has_line_starting("[desk-view] --direct-relay 的值解析不出地址：   "));
}

TEST(DeskViewArgs, EmbedSpec) {
  EXPECT_EQ(parse_embed_spec("0x1A2B,0,0,800,600"), (std::optional<EmbedSpec>(EmbedSpec{0x1A2B, 0, 0, 800, 600})));
  EXPECT_EQ(parse_embed_spec(" 0x0X1a2b , -5, +7 ,800,600"), (std::optional<EmbedSpec>(EmbedSpec{0x1A2B, -5, 7, 800, 600})));
  for (const char* invalid : {"0,0,0,800,600", "1A2B,0,0,0,600", "1A2B,0,0,800", "1A2B,0,0,800,600,1", "zz,0,0,1,1",
                              "1A2B,0,0,800,-1", "1A2B,0,0,2147483648,600", "0X0x1A2B,0,0,1,1"})
    EXPECT_FALSE(parse_embed_spec(invalid).has_value()) << invalid;
  testing::LogCapture log;
  const auto launch = parse({"--desk-view", "r", "room", "--embed", "0,0,0,800,600"});
  ASSERT_TRUE(launch);
  EXPECT_FALSE(launch->embed.has_value());
  EXPECT_TRUE(log.has_line_starting("[desk-view] --embed 解析失败：0,0,0,800,600"));
}

}  // namespace
}  // namespace corvix
