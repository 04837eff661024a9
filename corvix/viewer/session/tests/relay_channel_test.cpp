#include "session/relay_channel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desk_protocol/relay_handshake.h"

namespace corvix::viewer::session {
namespace {

TEST(RelayChannel, RefusalLines) {
  struct Case {
    std::string text;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {"-ERR", "-ERR"},
      {"  -ERR pub busy \n", "-ERR pub busy"},
      {"-ERR-ERR  reason", "-ERR-ERR  reason"},
      {"-err pub busy", std::nullopt},
      {"ERR pub busy", std::nullopt},
      {"-ER", std::nullopt},
      {"hello", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(check_relay_refusal(c.text), c.refusal) << c.text;
}

TEST(RelayChannel, InputRefusalTexts) {
  struct Case {
    std::string refusal;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"-ERR", "输入通道被拒绝 —— 请重新连接"},
      {"-ERR pub busy", "输入通道被占用 —— 另一个控制端正在操作这个房间（同账号多设备？）。它断开后重新连接即可接管"},
      {"-ERR-ERR  no room ", "输入通道被拒绝（no room）—— 请重新连接"},
      {"-ERR bad ticket", "输入通道被拒绝（bad ticket）—— 请重新连接"},
  };
  for (const auto& c : cases) EXPECT_EQ(input_refusal_text(c.refusal), c.text) << c.refusal;
}

TEST(RelayChannel, FirstLine) {
  EXPECT_EQ(desk_protocol::relay_handshake_line("r1", "client", "clip", ""), "DESK/1 r1 client clip\n");
  EXPECT_EQ(desk_protocol::relay_handshake_line("r1", "client", "stream", "t0k"), "DESK/1 r1 client stream t0k\n");
}

TEST(RelayChannel, RoomsAndTicketsThatWouldChangeTheLineAreRefused) {
  struct Case {
    std::string room;
    std::string ticket;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"r1", "", true},
      {"房间-1", "abc_DEF.123", true},
      {"", "t", false},
      {"r 1", "", false},
      {"r1", " ", false},
      {"r1", "a\tb", false},
      {"r1\n", "", false},
      {"r1", std::string("a\0b", 3), false},
      {"r1", "a\x7f", false},
      {"r1", "a\u00a0b", false},      // no-break space
      {"r1", "a\u3000b", false},      // ideographic space
      {"r1", "a\u0085b", false},      // next line
      {"r1", "a\xff", false},          // not UTF-8
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_room_and_ticket(c.room, c.ticket).ok(), c.usable) << c.room << "|" << c.ticket;
}

TEST(RelayChannel, PlainWebSocketOnlyToLoopbackOrBehindTheSwitch) {
  struct Case {
    ws::BaseUrl base;
    bool allow;
    bool usable;
  };
  const std::vector<Case> cases = {
      {{"relay.example.com", 443, "", true}, false, true},
      {{"relay.example.com", 80, "", false}, false, false},
      {{"relay.example.com", 80, "", false}, true, true},
      {{"127.0.0.1", 8080, "", false}, false, true},
      {{"127.8.9.10", 8080, "", false}, false, true},
      {{"[::1]", 8080, "", false}, false, true},
      {{"localhost", 8080, "", false}, false, true},
      {{"10.0.0.1", 8080, "", false}, false, false},
      {{"127.0.0.1.example.com", 80, "", false}, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_relay_transport(c.base, c.allow).ok(), c.usable) << c.base.host << " " << c.allow;
}

}  // namespace
}  // namespace corvix::viewer::session
