// Whole attempts through the loopback STUN and rv fixtures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <functional>
#include <future>

#include "fake_rv_relay.h"
#include "fake_stun.h"
#include "socket_util.h"
#include "vorlink/direct_link.h"
#include "vorlink/hex.h"
#include "vorlink/rv.h"
#include "vorlink/session_ca.h"

namespace vorlink {
namespace {

using namespace std::chrono_literals;

class EstablishTest : public ::testing::Test {
 protected:
  ~EstablishTest() override { pool_.join(); }

  DirectLinkConfig config(const fixtures::FakeRvRelay& relay, bool dial) {
    DirectLinkConfig c;
    c.runtime = &pool_;
    c.room = "room-7";
    c.token = dial ? "" : "ticket";
    c.handshake_timeout = 3000ms;
    c.relay_addr = relay.address();
    c.stun_server = stun_.address();
    c.bind_addr = SocketAddress(boost::asio::ip::address_v4::loopback(), 0);
    c.role = dial ? "client" : "host";
    c.seed = next_attempt_seed();
    c.pid = static_cast<std::uint32_t>(::getpid());
    c.enabled = true;
    c.dial = dial;
    c.relay_is_quic = !dial;
    return c;
  }

  // The viewer dials, the agent accepts, at the same time.
  std::pair<DirectOutcome, DirectOutcome> both(const fixtures::FakeRvRelay& relay) {
    auto agent = std::async(std::launch::async, [&] { return establish_direct_link(config(relay, false)); });
    DirectOutcome viewer = establish_direct_link(config(relay, true));
    return {std::move(viewer), agent.get()};
  }

  boost::asio::thread_pool pool_{2};
  fixtures::FakeStunServer stun_;
};

const Fallback* fallback(const DirectOutcome& outcome) { return std::get_if<Fallback>(&outcome); }

TEST_F(EstablishTest, ViewerAndAgentConnectAndTheAgentsBytesReachTheViewer) {
  fixtures::FakeRvRelay relay;
  auto [viewer, agent] = both(relay);
  ASSERT_TRUE(std::holds_alternative<Connected>(viewer)) << outcome_text(viewer);
  ASSERT_TRUE(std::holds_alternative<Connected>(agent)) << outcome_text(agent);
  EXPECT_EQ(outcome_text(viewer), "Connected(Ipv4Punch)");
  DirectLink& v = std::get<Connected>(viewer).link;
  DirectLink& a = std::get<Connected>(agent).link;
  EXPECT_EQ(v.punches_sent, 3u);
  EXPECT_EQ(v.public_addr, v.local_addr);  // loopback: no NAT in between

  const auto visits = relay.visits();
  ASSERT_EQ(visits.size(), 2u);
  for (const auto& visit : visits) {
    EXPECT_TRUE(visit.handshake == "DESK/1 room-7 client rv" || visit.handshake == "DESK/1 room-7 host rv ticket")
        << visit.handshake;
  }

  std::vector<std::uint8_t> sent(1 << 20);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 31);
  ASSERT_TRUE(a.stream->write_all(sent).ok());
  std::vector<std::uint8_t> got(sent.size());
  ASSERT_TRUE(read_exact(*v.stream, got).ok());
  EXPECT_EQ(got, sent);

  v.closer();
  v.closer();
  std::uint8_t byte;
  EXPECT_FALSE(a.stream->read(std::span(&byte, 1)).ok());
}

TEST_F(EstablishTest, DisabledDoesNothing) {
  fixtures::FakeRvRelay relay;
  DirectLinkConfig c = config(relay, true);
  c.enabled = false;
  EXPECT_EQ(outcome_text(establish_direct_link(c)), "Disabled");
  EXPECT_EQ(relay.connections(), 0);
  EXPECT_TRUE(stun_.requests().empty());
}

TEST_F(EstablishTest, FailedStunProbeSendsNothingToTheRelay) {
  fixtures::FakeStunServer refusing([](const fixtures::StunRequest& r) {
    fixtures::Datagram answer = fixtures::binding_success(r.bytes, {});
    answer[1] = 0x11;
    return std::vector<fixtures::Datagram>{answer};
  });
  fixtures::FakeRvRelay relay;
  DirectLinkConfig c = config(relay, true);
  c.stun_server = refusing.address();
  const auto outcome = establish_direct_link(c);
  ASSERT_TRUE(fallback(outcome));
  EXPECT_EQ(fallback(outcome)->reason, "STUN 探测失败: STUN 响应非法: NotBindingSuccess");
  EXPECT_EQ(fallback(outcome)->route, RouteKind::relay_tcp_ws);
  EXPECT_EQ(relay.connections(), 0);
}

std::string replace_field(std::string line, const std::string& key, const std::string& value) {
  const std::string needle = "\"" + key + "\":\"";
  const auto start = line.find(needle) + needle.size();
  const auto end = line.find('"', start);
  return line.replace(start, end - start, value);
}

TEST_F(EstablishTest, UnusablePeerCandidateGivesTheRelayTierBeforeThePin) {
  fixtures::FakeRvRelay relay([](const std::string& line) {
    return replace_field(replace_field(line, "v4r", "10.0.0.1"), "ca", "zz");
  });
  auto [viewer, agent] = both(relay);
  ASSERT_TRUE(fallback(viewer) && fallback(agent));
  EXPECT_EQ(outcome_text(viewer), "Fallback(RelayTcpWs, 选路落在中继档，本轮不尝试直连)");
  EXPECT_EQ(outcome_text(agent), "Fallback(RelayQuic, 选路落在中继档，本轮不尝试直连)");
}

TEST_F(EstablishTest, OfferWhoseCaDoesNotMatchItsFingerprintIsRefused) {
  fixtures::FakeRvRelay relay([](const std::string& line) { return replace_field(line, "fp", std::string(64, '0')); });
  auto [viewer, agent] = both(relay);
  ASSERT_TRUE(fallback(viewer));
  EXPECT_EQ(fallback(viewer)->reason, "对端 CA 自洽校验失败: BadFingerprint");
}

TEST_F(EstablishTest, RelayRefusalIsTheExchangeReason) {
  auto relay = fixtures::FakeRvRelay::scripted([](const fixtures::RvVisit&) { return std::string("-ERR bad ticket\r\n"); });
  const auto outcome = establish_direct_link(config(relay, true));
  ASSERT_TRUE(fallback(outcome));
  EXPECT_EQ(fallback(outcome)->reason, "候选交换失败: rv 被拒：-ERR bad ticket");
}

TEST_F(EstablishTest, EachLaterStepFailsWithItsReason) {
  // A peer offer with a valid pin whose v4r is a socket that never answers.
  const SessionCa peer_ca = make_session_ca().value();
  const auto silent = detail::bind_udp(SocketAddress(boost::asio::ip::address_v4::loopback(), 0)).value();
  rv::RendezvousOffer peer{"host", "", socket_address_text(detail::local_address(silent.get()).value()),
                           "0.0.0.0:1", hex_encode(sha256(peer_ca.ca_der)), hex_encode(peer_ca.ca_der), "room-7", 0};
  const std::string peer_line = rv::write_rendezvous_offer(peer).value() + "\n";
  auto relay = fixtures::FakeRvRelay::scripted([&](const fixtures::RvVisit&) { return peer_line; });
  struct Row {
    const char* name;
    std::function<void(DirectLinkConfig&)> change;
    const char* reason;
  };
  const std::vector<Row> rows = {
      {"the viewer's connect", [](DirectLinkConfig& c) { c.dial = true; }, "直连握手失败: 直连握手超时"},
      {"the agent's accept", [](DirectLinkConfig& c) { c.dial = false; }, "等待直连握手失败: accept 超时"},
      {"a bind address of no interface",
       [](DirectLinkConfig& c) { c.bind_addr = *parse_socket_address("192.0.2.1:0"); },
       "绑定 UDP 失败: Cannot assign requested address"},
  };
  for (const Row& row : rows) {
    DirectLinkConfig c = config(relay, true);
    c.handshake_timeout = 300ms;
    row.change(c);
    const auto outcome = establish_direct_link(c);
    ASSERT_TRUE(fallback(outcome)) << row.name;
    EXPECT_EQ(fallback(outcome)->reason, row.reason) << row.name;
  }
}

TEST_F(EstablishTest, CallFromAWorkerOfItsRuntimeIsRefused) {
  fixtures::FakeRvRelay relay;
  std::promise<DirectOutcome> result;
  boost::asio::post(pool_, [&] { result.set_value(establish_direct_link(config(relay, true))); });
  auto future = result.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  const auto outcome = future.get();
  ASSERT_TRUE(fallback(outcome));
  EXPECT_NE(fallback(outcome)->reason.find("runtime"), std::string::npos);
  EXPECT_EQ(relay.connections(), 0);
}

}  // namespace
}  // namespace vorlink
