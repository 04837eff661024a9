// The offer's writer and reader, the route choice and the on/off switch.
#include <gtest/gtest.h>

#include "vorlink/direct_link.h"
#include "vorlink/hex.h"
#include "vorlink/route.h"
#include "vorlink/rv.h"

namespace vorlink {
namespace {

using rv::RendezvousOffer;

RendezvousOffer sample() {
  return {"client", "", "203.0.113.7:40000", "0.0.0.0:40000", std::string(64, 'a'), "3082ab", "room-1", 0};
}

template <class T>
std::string error_text(const zembrik::Result<T>& result) {
  return result.ok() ? "(no error)" : result.error();
}

TEST(OfferWriter, WritesAllEightKeysInOrderWithoutSpaces) {
  auto line = rv::write_rendezvous_offer(sample());
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(line.value(),
            "{\"role\":\"client\",\"v6\":\"\",\"v4r\":\"203.0.113.7:40000\",\"v4lan\":\"0.0.0.0:40000\",\"fp\":\"" +
                std::string(64, 'a') + "\",\"ca\":\"3082ab\",\"room\":\"room-1\",\"ts\":0}");
  RendezvousOffer negative = sample();
  negative.ts = -7;
  EXPECT_TRUE(rv::write_rendezvous_offer(negative).value().ends_with(",\"ts\":-7}"));
}

TEST(OfferWriter, RefusesBytesThatWouldNeedEscapingNamingTheFirstKey) {
  for (const std::string room : {"a\"b", "a\\b", "a\tb", "r\xc3\xa4um"}) {
    RendezvousOffer offer = sample();
    offer.room = room;
    EXPECT_EQ(error_text(rv::write_rendezvous_offer(offer)), "rv 候选字段含非法字符：room") << room;
  }
  RendezvousOffer two = sample();
  two.v4r = "\n";
  two.room = "\"";
  EXPECT_EQ(error_text(rv::write_rendezvous_offer(two)), "rv 候选字段含非法字符：v4r");
}

TEST(OfferReader, ReadsBackWhatTheWriterWrote) {
  const auto line = rv::write_rendezvous_offer(sample()).value();
  const auto offer = rv::parse_rendezvous_answer(line + "\n");
  ASSERT_TRUE(offer.ok()) << error_text(offer);
  EXPECT_EQ(offer.value(), sample());
}

TEST(OfferReader, AcceptsOtherOrdersSpacesExtraKeysAndEscapes) {
  const std::string text =
      "{ \"ts\" : 12abc , \"room\" : \"r\\q\\\"x\" , \"extra\" : 1 , \"ca\" : \"00\" , \"fp\" : \"ff\" ,"
      " \"v4lan\" : \"l\\/\\\\\" , \"v4r\" : \"1.2.3.4:5\" , \"v6\" : \"\" , \"role\" : \"host\\n\\t\" }";
  const auto offer = rv::parse_rendezvous_offer(text);
  ASSERT_TRUE(offer.ok()) << error_text(offer);
  const auto& o = offer.value();
  EXPECT_EQ(o.role, "host\n\t");
  EXPECT_EQ(o.v4lan, "l/\\");
  EXPECT_EQ(o.room, "rq\"x");
  EXPECT_EQ(o.ts, 12);
}

TEST(OfferReader, EachFaultGivesItsText) {
  const std::string full = rv::write_rendezvous_offer(sample()).value();
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = full;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"-ER", "rv 响应缺字段：role"},
      {"-ERR room full\r\n", "rv 被拒：-ERR room full"},
      {"  -ERR\n", "rv 被拒：-ERR"},
      {replaced("\"v4r\"", "\"v4x\""), "rv 响应缺字段：v4r"},
      {replaced("\"v6\":\"\"", "\"v6\":7"), "rv 响应缺字段：v6"},
      {replaced("\"ts\":0", "\"tz\":0"), "rv 响应缺字段：ts"},
      {replaced("\"ts\":0", "\"ts\":+1"), "rv 响应不合法：字段 ts 不是整数"},
      {replaced("\"ts\":0", "\"ts\":\"0\""), "rv 响应不合法：字段 ts 不是整数"},
      {replaced("\"ts\":0", "\"ts\":1-2"), "rv 响应不合法：字段 ts 不是整数"},
      {replaced("\"ts\":0", "\"ts\":99999999999999999999"), "rv 响应不合法：字段 ts 不是整数"},
      {replaced("room-1", "a\\u0041"), "rv 响应不合法：不支持 \\u 转义"},
      {replaced("room-1", "\xff"), "rv 响应不合法：非 UTF-8"},
      {"{\"role\":\"client", "rv 响应不合法：字段 role 的字符串没闭合"},
      {std::string(8193, 'x'), "rv 响应超长：8193 > 8192"},
  };
  for (const auto& [line, expected] : cases) {
    EXPECT_EQ(error_text(rv::parse_rendezvous_answer(line)), expected) << line;
  }
}

TEST(OfferReader, ARefusalIsRefusedAndEveryOtherFaultInvalidData) {
  using zembrik::ErrorKind;
  const std::string full = rv::write_rendezvous_offer(sample()).value();
  const std::vector<std::pair<std::string, ErrorKind>> cases = {
      {"-ERR room full\n", ErrorKind::refused},
      {"-ER", ErrorKind::invalid_data},
      {full.substr(0, full.size() - 8), ErrorKind::invalid_data},
      {std::string(8193, 'x'), ErrorKind::invalid_data},
  };
  for (const auto& [line, kind] : cases) {
    const auto answer = rv::parse_rendezvous_answer(line);
    ASSERT_FALSE(answer.ok()) << line;
    EXPECT_EQ(answer.kind(), kind) << answer.error();
  }
  RendezvousOffer bad = sample();
  bad.fp = "\x01";
  EXPECT_EQ(rv::write_rendezvous_offer(bad).kind(), ErrorKind::invalid_data);
}

TEST(RelayHandshake, TicketFollowsOnlyWhenGiven) {
  EXPECT_EQ(rv::relay_handshake_line("r1", "client", ""), "DESK/1 r1 client rv\n");
  EXPECT_EQ(rv::relay_handshake_line("r1", "host", "tk"), "DESK/1 r1 host rv tk\n");
}

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
  const Bytes bytes{0x00, 0xab, 0x7f};
  EXPECT_EQ(hex_encode(bytes), "00ab7f");
  EXPECT_EQ(hex_decode("00AB7f"), bytes);
  EXPECT_EQ(hex_decode(""), Bytes{});
  EXPECT_FALSE(hex_decode("abc"));
  EXPECT_FALSE(hex_decode("zz"));
}

TEST(Route, DirectOnlyWhenBothSidesHaveAUsableCandidate) {
  RendezvousOffer own = sample();
  RendezvousOffer peer = sample();
  peer.v4r = "198.51.100.9:5000";
  auto route = choose_route(own, peer, false);
  ASSERT_TRUE(std::holds_alternative<DirectRoute>(route));
  EXPECT_EQ(std::get<DirectRoute>(route).kind, RouteKind::ipv4_punch);
  EXPECT_EQ(std::get<DirectRoute>(route).target, *parse_socket_address("198.51.100.9:5000"));

  own.v6 = "[2001:db8::1]:7";
  peer.v6 = "[2001:db8::2]:8";
  route = choose_route(own, peer, false);
  EXPECT_EQ(std::get<DirectRoute>(route).kind, RouteKind::ipv6_direct);
  EXPECT_EQ(std::get<DirectRoute>(route).target, *parse_socket_address("[2001:db8::2]:8"));

  for (const std::string bad : {"", "198.51.100.9", "198.51.100.9:", "198.51.100.9:70000", "host:80", "2001:db8::2:8"}) {
    peer = sample();
    peer.v4r = bad;
    peer.v4lan = "198.51.100.9:5000";
    EXPECT_EQ(std::get<RouteKind>(choose_route(sample(), peer, false)), RouteKind::relay_tcp_ws) << bad;
    EXPECT_EQ(std::get<RouteKind>(choose_route(sample(), peer, true)), RouteKind::relay_quic) << bad;
  }
}

TEST(Switch, OnlyTheFourWordsSwitchTheLinkOn) {
  for (const char* on : {"1", "on", "yes", "true", " Yes ", "TRUE", "\tOn\n"}) EXPECT_TRUE(direct_link_switch_on(on)) << on;
  for (const char* off : {"", "0", "off", "y", "2", "on1", "enable", "\xff"}) EXPECT_FALSE(direct_link_switch_on(off)) << off;
  ::unsetenv("ZEMBRIK_VORLINK");
  EXPECT_FALSE(direct_link_enabled());
  ::setenv("ZEMBRIK_VORLINK", " yes ", 1);
  EXPECT_TRUE(direct_link_enabled());
  ::unsetenv("ZEMBRIK_VORLINK");
}

TEST(Outcome, TextForms) {
  EXPECT_EQ(outcome_text(Disabled{}), "Disabled");
  EXPECT_EQ(outcome_text(Fallback{RouteKind::relay_quic, "x y"}), "Fallback(RelayQuic, x y)");
  DirectLink link;
  link.route = RouteKind::ipv4_punch;
  EXPECT_EQ(outcome_text(Connected{std::move(link)}), "Connected(Ipv4Punch)");
}

TEST(Seed, DiffersBetweenAttempts) { EXPECT_NE(next_attempt_seed(), next_attempt_seed()); }

}  // namespace
}  // namespace vorlink
