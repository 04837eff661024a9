#include "vorlink/stun.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "fake_stun.h"
#include "socket_util.h"

namespace vorlink::stun {
namespace {

using fixtures::attribute;
using fixtures::binding_success;
using fixtures::Datagram;
using fixtures::mapped_value;
using fixtures::xor_mapped_value;

const TransactionId kId = make_transaction_id(0x0102030405060708ULL, 0xA1B2C3D4);
const SocketAddress kV4 = *parse_socket_address("203.0.113.7:40000");
const SocketAddress kOther = *parse_socket_address("198.51.100.2:1234");

Datagram request() {
  const auto r = binding_request(kId);
  return Datagram(r.begin(), r.end());
}

TEST(StunTransaction, IdIsSeedThenPidLittleEndianAndTheRequestIsTheBareHeader) {
  EXPECT_EQ(kId, (TransactionId{8, 7, 6, 5, 4, 3, 2, 1, 0xD4, 0xC3, 0xB2, 0xA1}));
  const Datagram r = request();
  EXPECT_EQ(Datagram(r.begin(), r.begin() + 8), (Datagram{0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42}));
  EXPECT_EQ(r.size(), 20u);
}

struct ErrorCase {
  const char* name;
  Datagram datagram;
  StunError expected;
};

Datagram with(Datagram d, std::size_t at, std::uint8_t value) {
  d[at] = value;
  return d;
}

TEST(StunParse, RefusesEachFaultWithItsError) {
  const Datagram good = binding_success(request(), {attribute(0x0020, xor_mapped_value(kV4, request()))});
  Datagram short_attr = binding_success(request(), {attribute(0x0020, xor_mapped_value(kV4, request()))});
  short_attr[23] = 40;  // value length past the message end
  Datagram v4_short = xor_mapped_value(kV4, request());
  v4_short.resize(6);
  Datagram family3 = xor_mapped_value(kV4, request());
  family3[1] = 0x03;
  Datagram long_header = good;
  long_header[3] = static_cast<std::uint8_t>(long_header[3] + 4);
  const std::vector<ErrorCase> cases = {
      {"19 bytes", Datagram(good.begin(), good.begin() + 19), StunError::too_short},
      {"cookie", with(good, 5, 0x13), StunError::bad_magic_cookie},
      {"pid byte of the id", with(good, 19, 0x00), StunError::bad_transaction_id},
      {"binding error response", with(good, 1, 0x11), StunError::not_binding_success},
      {"header length past the datagram", long_header, StunError::too_short},
      {"length 0", binding_success(request(), {}), StunError::no_mapped_address},
      {"attribute past the end", short_attr, StunError::bad_attribute_length},
      {"xor value of 3 bytes", binding_success(request(), {attribute(0x0020, {0, 1, 2})}), StunError::bad_attribute_length},
      {"xor IPv4 of 6 bytes", binding_success(request(), {attribute(0x0020, v4_short)}), StunError::bad_attribute_length},
      {"family 3", binding_success(request(), {attribute(0x0020, family3)}), StunError::unsupported_family},
      {"only unknown attributes", binding_success(request(), {attribute(0x8022, {1, 2, 3, 4})}),
       StunError::no_mapped_address},
  };
  for (const auto& c : cases) {
    const auto decoded = parse_binding_response(c.datagram, kId);
    ASSERT_TRUE(std::holds_alternative<StunError>(decoded)) << c.name;
    EXPECT_EQ(std::get<StunError>(decoded), c.expected) << c.name;
  }
}

TEST(StunParse, XorMappedAddressWinsInEitherOrderAndTheFirstMappedAddressOtherwise) {
  const Datagram xor_attr = attribute(0x0020, xor_mapped_value(kV4, request()));
  const Datagram mapped_attr = attribute(0x0001, mapped_value(kOther));
  const Datagram unknown = attribute(0x8028, {9, 9, 9, 9});
  const SocketAddress third = *parse_socket_address("192.0.2.9:9");
  const std::vector<std::pair<std::vector<Datagram>, SocketAddress>> cases = {
      {{mapped_attr, xor_attr}, kV4},
      {{xor_attr, mapped_attr}, kV4},
      {{unknown, mapped_attr}, kOther},
      {{mapped_attr, attribute(0x0001, mapped_value(third))}, kOther},
      {{attribute(0x0001, {0, 1}), attribute(0x0001, mapped_value(third))}, third},
  };
  for (const auto& [attributes, expected] : cases) {
    const auto decoded = parse_binding_response(binding_success(request(), attributes), kId);
    ASSERT_TRUE(std::holds_alternative<SocketAddress>(decoded));
    EXPECT_EQ(std::get<SocketAddress>(decoded), expected);
  }
}

TEST(StunParse, Ipv6XorMaskIncludesTheTransactionId) {
  const SocketAddress v6 = *parse_socket_address("[2001:db8::1:2]:5000");
  const Datagram value = xor_mapped_value(v6, request());
  const auto decoded = decode_xor_mapped_address(value, kId);
  ASSERT_TRUE(std::holds_alternative<SocketAddress>(decoded));
  EXPECT_EQ(std::get<SocketAddress>(decoded), v6);
  // Another id gives another address: the id is part of the mask.
  const auto other = decode_xor_mapped_address(value, make_transaction_id(1, 2));
  EXPECT_NE(std::get<SocketAddress>(other), v6);
}

// A UDP socket on loopback for the probe.
detail::UniqueFd probe_socket(bool ipv6 = false) {
  auto fd = detail::bind_udp(ipv6 ? SocketAddress(boost::asio::ip::address_v6::loopback(), 0)
                                  : SocketAddress(boost::asio::ip::address_v4::loopback(), 0));
  EXPECT_TRUE(fd.ok());
  return std::move(fd).value();
}

std::chrono::microseconds receive_timeout(int fd) {
  timeval tv{};
  socklen_t length = sizeof tv;
  getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &length);
  return std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec);
}

TEST(StunProbe, PromptAnswerGivesOwnAddressAndLeavesNoReceiveTimeout) {
  for (bool ipv6 : {false, true}) {
    fixtures::FakeStunServer server(fixtures::reflect_sender(), ipv6);
    auto fd = probe_socket(ipv6);
    auto result = stun_probe(fd.get(), server.address(), kId);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), detail::local_address(fd.get()).value());
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(receive_timeout(fd.get()).count(), 0);
  }
}

TEST(StunProbe, SilentServerGetsThreeIdenticalRequestsWithDoublingWaitsThenTimesOut) {
  fixtures::FakeStunServer server([](const auto&) { return std::vector<Datagram>{}; });
  auto fd = probe_socket();
  const auto start = std::chrono::steady_clock::now();
  auto result = stun_probe(fd.get(), server.address(), kId, {std::chrono::milliseconds(100), 2});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), std::system_category().message(ETIMEDOUT));
  EXPECT_GE(elapsed, std::chrono::milliseconds(690));
  EXPECT_LT(elapsed, std::chrono::milliseconds(2000));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].bytes, request());
  EXPECT_EQ(requests[1].bytes, request());
  EXPECT_EQ(requests[2].bytes, request());
  EXPECT_GE(requests[1].at - requests[0].at, std::chrono::milliseconds(50));
  EXPECT_GE(requests[2].at - requests[1].at, std::chrono::milliseconds(150));
  EXPECT_EQ(receive_timeout(fd.get()).count(), 0);
}

TEST(StunProbe, RefusedAnswerEndsTheAttemptAndTheNextRequestGoesOutAtOnce) {
  int seen = 0;
  fixtures::FakeStunServer server([&seen](const fixtures::StunRequest& r) {
    Datagram answer = binding_success(r.bytes, {attribute(0x0020, xor_mapped_value(r.sender, r.bytes))});
    if (seen++ == 0) answer[19] ^= 0xff;
    return std::vector<Datagram>{answer};
  });
  auto fd = probe_socket();
  auto result = stun_probe(fd.get(), server.address(), kId);
  ASSERT_TRUE(result.ok()) << result.error();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_LT(requests[1].at - requests[0].at, std::chrono::milliseconds(250));
}

TEST(StunProbe, EveryAnswerRefusedGivesTheLastRefusal) {
  fixtures::FakeStunServer server([](const fixtures::StunRequest& r) {
    Datagram answer = binding_success(r.bytes, {});
    answer[1] = 0x11;
    return std::vector<Datagram>{answer};
  });
  auto fd = probe_socket();
  auto result = stun_probe(fd.get(), server.address(), kId);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "STUN 响应非法: NotBindingSuccess");
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(StunProbe, LateAnswerToTheFirstRequestIsTakenInTheSecondAttempt) {
  int seen = 0;
  fixtures::FakeStunServer server([&seen](const fixtures::StunRequest& r) {
    if (seen++ > 0) return std::vector<Datagram>{};
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return std::vector<Datagram>{binding_success(r.bytes, {attribute(0x0020, xor_mapped_value(r.sender, r.bytes))})};
  });
  auto fd = probe_socket();
  auto result = stun_probe(fd.get(), server.address(), kId, {std::chrono::milliseconds(100), 2});
  ASSERT_TRUE(result.ok()) << result.error();
}

// Sends `count` datagrams from another socket to the prober before the answer.
fixtures::StunResponder strays_then_answer(int count) {
  return [count](const fixtures::StunRequest& r) {
    const auto stray = detail::bind_udp(SocketAddress(boost::asio::ip::address_v4::loopback(), 0));
    for (int i = 0; i < count; ++i) {
      const std::uint8_t byte = 1;
      sendto(stray.value().get(), &byte, 1, 0, r.sender.data(), static_cast<socklen_t>(r.sender.size()));
    }
    return std::vector<Datagram>{binding_success(r.bytes, {attribute(0x0020, xor_mapped_value(r.sender, r.bytes))})};
  };
}

TEST(StunProbe, ThirtyTwoStraysAreSkippedAndTheThirtyThirdEndsTheAttempt) {
  {
    fixtures::FakeStunServer server(strays_then_answer(32));
    auto fd = probe_socket();
    auto result = stun_probe(fd.get(), server.address(), kId, {std::chrono::milliseconds(500), 0});
    EXPECT_TRUE(result.ok()) << result.error();
  }
  {
    fixtures::FakeStunServer server(strays_then_answer(33));
    auto fd = probe_socket();
    auto result = stun_probe(fd.get(), server.address(), kId, {std::chrono::milliseconds(500), 0});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "杂包过多");
  }
}

TEST(StunProbe, StraysDoNotStretchTheAttemptsWait) {
  // A datagram from another host every 60 ms, fewer than the stray limit, and no answer.
  fixtures::FakeStunServer server([](const fixtures::StunRequest& r) {
    const auto stray = detail::bind_udp(SocketAddress(boost::asio::ip::address_v4::loopback(), 0));
    for (int i = 0; i < 25; ++i) {
      const std::uint8_t byte = 1;
      sendto(stray.value().get(), &byte, 1, 0, r.sender.data(), static_cast<socklen_t>(r.sender.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    return std::vector<Datagram>{};
  });
  auto fd = probe_socket();
  const auto start = std::chrono::steady_clock::now();
  auto result = stun_probe(fd.get(), server.address(), kId, {std::chrono::milliseconds(300), 0});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), std::system_category().message(ETIMEDOUT));
  EXPECT_GE(elapsed, std::chrono::milliseconds(290));
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
  EXPECT_EQ(receive_timeout(fd.get()).count(), 0);
}

}  // namespace
}  // namespace vorlink::stun
