// Two endpoints on 127.0.0.1: the pinned QUIC set-up, its step failures and
// the stream on top.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <future>
#include <thread>
#include <memory>
#include <numeric>
#include <vector>

#include "endpoint.h"

namespace vorlink::detail {
namespace {

using namespace std::chrono_literals;
using zembrik::ErrorKind;

PeerPin pin_of(const SessionCa& ca) { return {ca.ca_der, sha256(ca.ca_der)}; }

struct Side {
  SessionCa ca = make_session_ca().value();
  UniqueFd udp = bind_udp(SocketAddress(boost::asio::ip::address_v4::loopback(), 0)).value();
  SocketAddress address = local_address(udp.get()).value();
};

struct LinkSetup {
  PeerPin acceptor_trusts;
  PeerPin connector_trusts;
  LinkProfile acceptor_profile;
  LinkProfile connector_profile;
  std::chrono::milliseconds timeout = 3000ms;
};

struct Pair {
  zembrik::Result<std::unique_ptr<DirectStream>> acceptor = zembrik::Error{};
  zembrik::Result<std::unique_ptr<DirectStream>> connector = zembrik::Error{};
};

class LinkTest : public ::testing::Test {
 protected:
  ~LinkTest() override {
    // The endpoints keep work on the pool until they end.
    if (connecting_.valid()) connecting_.wait();
    dialing_.reset();
    pool_.join();
  }

  LinkSetup matching() { return {pin_of(connector_.ca), pin_of(acceptor_.ca), {}, {}}; }

  Pair connect(LinkSetup setup) {
    auto a = prepare_direct_endpoint(std::move(acceptor_.udp), &pool_, setup.timeout, acceptor_.ca,
                                     setup.acceptor_trusts, connector_.address, setup.acceptor_profile);
    auto c = prepare_direct_endpoint(std::move(connector_.udp), &pool_, setup.timeout, connector_.ca,
                                     setup.connector_trusts, acceptor_.address, setup.connector_profile);
    EXPECT_TRUE(a.ok() && c.ok());
    auto accepted = std::async(std::launch::async, [&] { return accept_and_open(a.value()); });
    Pair pair;
    pair.connector = connect_and_open(c.value(), acceptor_.address);
    pair.acceptor = accepted.get();
    return pair;
  }

  // The connector dials a silent peer at the rendezvous address, which keeps
  // its first Initial (the datagram after the one-byte punches) in initial_;
  // the acceptor returned waits 500 ms for a connection from that address.
  zembrik::Result<DirectEndpoint> dial_a_silent_peer() {
    silent_ = bind_udp(SocketAddress(boost::asio::ip::address_v4::loopback(), 0)).value();
    silent_address_ = local_address(silent_.get()).value();
    EXPECT_TRUE(set_socket_timeout(silent_.get(), SO_RCVTIMEO, 2s).ok());
    dialing_ = std::make_unique<zembrik::Result<DirectEndpoint>>(prepare_direct_endpoint(
        std::move(connector_.udp), &pool_, 1000ms, connector_.ca, pin_of(acceptor_.ca), silent_address_));
    if (!dialing_->ok()) return zembrik::Error{"connector: " + dialing_->error()};
    connecting_ = std::async(std::launch::async, [this] { return connect_and_open(dialing_->value(), silent_address_); });
    std::uint8_t datagram[2048];
    ssize_t n = 0;
    while ((n = ::recv(silent_.get(), datagram, sizeof datagram, 0)) == 1) {
    }  // the punches
    if (n > 1) initial_.assign(datagram, datagram + n);
    return prepare_direct_endpoint(std::move(acceptor_.udp), &pool_, 500ms, acceptor_.ca, pin_of(connector_.ca),
                                   silent_address_);
  }

  // Passes the first `length` bytes of the kept Initial on to the acceptor.
  bool pass_initial_on(std::size_t length) {
    return ::sendto(silent_.get(), initial_.data(), length, 0, acceptor_.address.data(),
                    static_cast<socklen_t>(acceptor_.address.size())) == static_cast<ssize_t>(length);
  }

  boost::asio::thread_pool pool_{2};
  Side acceptor_;
  Side connector_;
  UniqueFd silent_;
  SocketAddress silent_address_;
  std::unique_ptr<zembrik::Result<DirectEndpoint>> dialing_;
  std::future<zembrik::Result<std::unique_ptr<DirectStream>>> connecting_;
  std::vector<std::uint8_t> initial_;
};

std::string failure(const zembrik::Result<std::unique_ptr<DirectStream>>& r) { return r.ok() ? "(connected)" : r.error(); }

Bytes pattern(std::size_t n, std::size_t seed = 0) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>((i + seed) * 131 + 7);
  return bytes;
}

Bytes read_n(DirectStream& stream, std::size_t n) {
  Bytes got(n);
  EXPECT_TRUE(read_exact(stream, got).ok());
  return got;
}

TEST_F(LinkTest, MutuallyPinnedLinkCarriesBytesBothWays) {
  Pair pair = connect(matching());
  ASSERT_TRUE(pair.connector.ok()) << failure(pair.connector);
  ASSERT_TRUE(pair.acceptor.ok()) << failure(pair.acceptor);
  DirectStream& a = *pair.acceptor.value();
  DirectStream& c = *pair.connector.value();
  const Bytes hello = pattern(5);
  ASSERT_TRUE(c.write_all(hello).ok());
  EXPECT_EQ(read_n(a, 5), hello);
  ASSERT_TRUE(a.write_all(pattern(9, 3)).ok());
  EXPECT_EQ(read_n(c, 9), pattern(9, 3));
}

TEST_F(LinkTest, AcceptorTrustingAnotherCaRefusesTheConnector) {
  LinkSetup setup = matching();
  setup.acceptor_trusts = pin_of(make_session_ca().value());
  Pair pair = connect(setup);
  EXPECT_TRUE(failure(pair.acceptor).starts_with("incoming 握手: ")) << failure(pair.acceptor);
  EXPECT_EQ(pair.acceptor.kind(), ErrorKind::refused);
}

TEST_F(LinkTest, ConnectorTrustingAnotherCaRefusesTheAcceptorsLeaf) {
  LinkSetup setup = matching();
  setup.connector_trusts = pin_of(make_session_ca().value());
  setup.timeout = 1000ms;
  Pair pair = connect(setup);
  EXPECT_TRUE(failure(pair.connector).starts_with("直连握手: ")) << failure(pair.connector);
  EXPECT_NE(failure(pair.connector).find("NOT trusted"), std::string::npos) << failure(pair.connector);
  EXPECT_FALSE(pair.acceptor.ok());
}

TEST_F(LinkTest, OtherAlpnIsRefusedInTheAcceptorsHandshake) {
  LinkSetup setup = matching();
  setup.connector_profile.alpn = "zembrik-direct/0";
  setup.timeout = 1000ms;
  Pair pair = connect(setup);
  EXPECT_TRUE(failure(pair.acceptor).starts_with("incoming 握手: ")) << failure(pair.acceptor);
  EXPECT_FALSE(pair.connector.ok());
}

TEST_F(LinkTest, RefusedAlpnNamesTheAlertAndNoCertificateVerdict) {
  LinkSetup setup = matching();
  setup.connector_profile.alpn = "zembrik-direct/0";
  setup.timeout = 1000ms;
  Pair pair = connect(setup);
  const std::string text = failure(pair.acceptor);
  EXPECT_NE(text.find("TLS alert No supported application protocol"), std::string::npos) << text;
  EXPECT_EQ(text.find("certificate"), std::string::npos) << text;
}

TEST_F(LinkTest, InitialFromAStrangerDoesNotTakeTheAcceptorsSlot) {
  // A stranger passes on a genuine Initial (its own connector's, aimed at it)
  // to the acceptor ahead of the expected peer.
  Side stranger;
  Side decoy;
  ASSERT_TRUE(set_socket_timeout(stranger.udp.get(), SO_RCVTIMEO, 2s).ok());
  auto d = prepare_direct_endpoint(std::move(decoy.udp), &pool_, 1000ms, decoy.ca, pin_of(acceptor_.ca),
                                   stranger.address);
  ASSERT_TRUE(d.ok());
  auto decoying = std::async(std::launch::async, [&] { return connect_and_open(d.value(), stranger.address); });
  std::uint8_t initial[2048];
  ssize_t n = 0;
  while ((n = ::recv(stranger.udp.get(), initial, sizeof initial, 0)) == 1) {
  }  // the punches
  ASSERT_GT(n, 1);
  auto a = prepare_direct_endpoint(std::move(acceptor_.udp), &pool_, 3000ms, acceptor_.ca, pin_of(connector_.ca),
                                   connector_.address);
  ASSERT_TRUE(a.ok());
  ASSERT_EQ(::sendto(stranger.udp.get(), initial, static_cast<std::size_t>(n), 0, acceptor_.address.data(),
                     static_cast<socklen_t>(acceptor_.address.size())),
            n);
  auto accepted = std::async(std::launch::async, [&] { return accept_and_open(a.value()); });
  std::this_thread::sleep_for(100ms);  // the stranger's Initial is there first
  auto c = prepare_direct_endpoint(std::move(connector_.udp), &pool_, 3000ms, connector_.ca, pin_of(acceptor_.ca),
                                   acceptor_.address);
  ASSERT_TRUE(c.ok());
  auto connected = connect_and_open(c.value(), acceptor_.address);
  EXPECT_TRUE(connected.ok()) << failure(connected);
  auto result = accepted.get();
  EXPECT_TRUE(result.ok()) << failure(result);
  EXPECT_EQ(failure(decoying.get()), "直连握手超时");
}

TEST_F(LinkTest, MarkerFaultsFailTheAcceptorsLastSteps) {
  LinkSetup other = matching();
  other.connector_profile.ready_marker = 0x01;
  Pair pair = connect(other);
  EXPECT_EQ(failure(pair.acceptor), "就绪标记不匹配");
  EXPECT_EQ(pair.acceptor.kind(), ErrorKind::invalid_data);
}

TEST_F(LinkTest, StreamFinishedWithoutTheMarkerFailsTheMarkerRead) {
  LinkSetup missing = matching();
  missing.connector_profile.write_marker = false;
  Pair pair = connect(missing);
  EXPECT_TRUE(failure(pair.acceptor).starts_with("读就绪标记: ")) << failure(pair.acceptor);
}

TEST_F(LinkTest, AcceptorWithoutPeerTimesOut) {
  auto a = prepare_direct_endpoint(std::move(acceptor_.udp), &pool_, 300ms, acceptor_.ca, pin_of(connector_.ca),
                                   connector_.address);
  ASSERT_TRUE(a.ok());
  const auto start = std::chrono::steady_clock::now();
  auto r = accept_and_open(a.value());
  EXPECT_EQ(failure(r), "accept 超时");
  EXPECT_EQ(r.kind(), ErrorKind::timed_out);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 290ms);
}

TEST_F(LinkTest, ConnectorTimesOutWhenNobodyAcceptsInTime) {
  auto c = prepare_direct_endpoint(std::move(connector_.udp), &pool_, 300ms, connector_.ca, pin_of(acceptor_.ca),
                                   acceptor_.address);
  ASSERT_TRUE(c.ok());
  auto r = connect_and_open(c.value(), acceptor_.address);
  EXPECT_EQ(failure(r), "直连握手超时");
  EXPECT_EQ(r.kind(), ErrorKind::timed_out);
}

// The connector's two steps run out of time apart, so that a caller tells a
// handshake that did not complete from a stream that did not open by the step
// that failed: nobody answers the handshake; an acceptor grants no stream.
TEST_F(LinkTest, HandshakeAndStreamOpeningRunOutOfTimeInTheirOwnSteps) {
  Side silent;  // its socket never answers
  auto unanswered = prepare_direct_endpoint(std::move(Side{}.udp), &pool_, 300ms, connector_.ca, pin_of(silent.ca),
                                            silent.address);
  ASSERT_TRUE(unanswered.ok());
  const auto shaken = unanswered.value().engine->engine().handshake(silent.address, 300ms);
  EXPECT_EQ(shaken.kind(), ErrorKind::timed_out);
  EXPECT_EQ(shaken.ok() ? "(shaken)" : shaken.error(), "直连握手超时");

  LinkSetup setup = matching();
  setup.acceptor_profile.streams_granted = 0;
  auto a = prepare_direct_endpoint(std::move(acceptor_.udp), &pool_, 3000ms, acceptor_.ca, setup.acceptor_trusts,
                                   connector_.address, setup.acceptor_profile);
  auto c = prepare_direct_endpoint(std::move(connector_.udp), &pool_, 3000ms, connector_.ca, setup.connector_trusts,
                                   acceptor_.address);
  ASSERT_TRUE(a.ok() && c.ok());
  auto accepted = std::async(std::launch::async, [&] { return accept_and_open(a.value()); });
  QuicEngine& connector = c.value().engine->engine();
  ASSERT_TRUE(connector.handshake(acceptor_.address, 3000ms).ok());
  const auto opened = connector.open_stream(300ms);
  EXPECT_EQ(opened.kind(), ErrorKind::timed_out);
  EXPECT_EQ(opened.ok() ? "(opened)" : opened.error(), "open_bi 超时");
  EXPECT_EQ(failure(accepted.get()), "accept_bi 超时");
}

TEST_F(LinkTest, LateAcceptorFindsTheConnectorGone) {
  auto c = prepare_direct_endpoint(std::move(connector_.udp), &pool_, 400ms, connector_.ca, pin_of(acceptor_.ca),
                                   acceptor_.address);
  ASSERT_TRUE(c.ok());
  auto connected = connect_and_open(c.value(), acceptor_.address);
  EXPECT_EQ(failure(connected), "直连握手超时");
  // The connector's packets wait in the acceptor's socket; its endpoint comes too late for them.
  auto a = prepare_direct_endpoint(std::move(acceptor_.udp), &pool_, 400ms, acceptor_.ca, pin_of(connector_.ca),
                                   connector_.address);
  ASSERT_TRUE(a.ok());
  auto accepted = accept_and_open(a.value());
  EXPECT_TRUE(failure(accepted).starts_with("incoming 握手")) << failure(accepted);
}

TEST_F(LinkTest, IncomingAttemptThatNeverFinishesItsHandshakeTimesOut) {
  // The silent peer passes on the connector's first Initial and then answers nothing.
  auto a = dial_a_silent_peer();
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_GT(initial_.size(), 1u);
  ASSERT_TRUE(pass_initial_on(initial_.size()));
  auto accepted = accept_and_open(a.value());
  EXPECT_EQ(failure(accepted), "incoming 握手超时");
  EXPECT_EQ(accepted.kind(), ErrorKind::timed_out);
  EXPECT_EQ(failure(connecting_.get()), "直连握手超时");
}

TEST_F(LinkTest, GarbledInitialFromThePeersAddressLeavesTheSlotFree) {
  // The rendezvous peer's address sends a cut-off Initial first, then the whole one.
  auto a = dial_a_silent_peer();
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_GE(initial_.size(), 1250u);
  ASSERT_TRUE(pass_initial_on(1250));
  EXPECT_EQ(failure(accept_and_open(a.value())), "accept 超时");
  // The whole Initial takes the slot: its handshake, never answered, times out.
  ASSERT_TRUE(pass_initial_on(initial_.size()));
  EXPECT_EQ(failure(accept_and_open(a.value())), "incoming 握手超时");
  EXPECT_EQ(failure(connecting_.get()), "直连握手超时");
}

TEST_F(LinkTest, EachStepHasItsOwnDeadline) {
  // The acceptor waits 1.2 s for the connection and again for the stream: more
  // than the time-out in all, less in each step.
  LinkSetup setup = matching();
  setup.timeout = 2000ms;
  setup.connector_profile.open_delay = 1200ms;
  auto a = prepare_direct_endpoint(std::move(acceptor_.udp), &pool_, setup.timeout, acceptor_.ca,
                                   setup.acceptor_trusts, connector_.address);
  auto c = prepare_direct_endpoint(std::move(connector_.udp), &pool_, setup.timeout, connector_.ca,
                                   setup.connector_trusts, acceptor_.address, setup.connector_profile);
  ASSERT_TRUE(a.ok() && c.ok());
  const auto start = std::chrono::steady_clock::now();
  auto connected = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(1200ms);
    return connect_and_open(c.value(), acceptor_.address);
  });
  auto accepted = accept_and_open(a.value());
  EXPECT_TRUE(accepted.ok()) << failure(accepted);
  EXPECT_GT(std::chrono::steady_clock::now() - start, setup.timeout);
  EXPECT_TRUE(connected.get().ok());
}

TEST_F(LinkTest, ConnectorThatNeverOpensTheStreamFailsTheAcceptorsStreamStep) {
  LinkSetup setup = matching();
  setup.connector_profile.open_delay = 10s;  // cut short when the acceptor gives up
  auto a = prepare_direct_endpoint(std::move(acceptor_.udp), &pool_, 500ms, acceptor_.ca, setup.acceptor_trusts,
                                   connector_.address);
  auto c = prepare_direct_endpoint(std::move(connector_.udp), &pool_, 3000ms, connector_.ca,
                                   setup.connector_trusts, acceptor_.address, setup.connector_profile);
  ASSERT_TRUE(a.ok() && c.ok());
  auto connected = std::async(std::launch::async, [&] { return connect_and_open(c.value(), acceptor_.address); });
  auto accepted = accept_and_open(a.value());
  EXPECT_EQ(failure(accepted), "accept_bi 超时");
  EXPECT_EQ(accepted.kind(), ErrorKind::timed_out);
  const auto connector = connected.get();
  EXPECT_TRUE(failure(connector).starts_with("open_bi: ")) << failure(connector);
}

TEST_F(LinkTest, BulkBothWaysArrivesWholeInEitherPacketSize) {
  for (const bool route_sized : {true, false}) {
    SCOPED_TRACE(route_sized ? "packets sized by the same-host route" : "packets sized for another host");
    acceptor_ = Side{};
    connector_ = Side{};
    LinkSetup setup = matching();
    setup.acceptor_profile.route_sized_packets = route_sized;
    setup.connector_profile.route_sized_packets = route_sized;
    Pair pair = connect(setup);
    ASSERT_TRUE(pair.acceptor.ok() && pair.connector.ok()) << failure(pair.acceptor) << failure(pair.connector);
    const Bytes data = pattern(4 << 20, route_sized);
    auto send = [&](DirectStream& stream) {
      return std::async(std::launch::async, [&] {
        for (std::size_t at = 0; at < data.size(); at += 64 * 1024) {
          if (!stream.write_all(std::span(data).subspan(at, 64 * 1024)).ok()) return false;
        }
        return true;
      });
    };
    auto to_connector = send(*pair.acceptor.value());
    auto to_acceptor = send(*pair.connector.value());
    auto at_acceptor = std::async(std::launch::async, [&] { return read_n(*pair.acceptor.value(), data.size()); });
    EXPECT_EQ(read_n(*pair.connector.value(), data.size()), data);
    EXPECT_EQ(at_acceptor.get(), data);
    EXPECT_TRUE(to_connector.get() && to_acceptor.get());
  }
}

// Without checksums the kernel refuses segmented sends (EINVAL); the engine
// then sends one datagram per call.
TEST_F(LinkTest, BulkArrivesWholeWhereTheSocketRefusesSegmentedSends) {
  const int on = 1;
  for (const Side* side : {&acceptor_, &connector_}) {
    ASSERT_EQ(::setsockopt(side->udp.get(), SOL_SOCKET, SO_NO_CHECK, &on, sizeof on), 0);
  }
  Pair pair = connect(matching());
  ASSERT_TRUE(pair.acceptor.ok() && pair.connector.ok()) << failure(pair.acceptor) << failure(pair.connector);
  const Bytes data = pattern(2 << 20, 5);
  auto sending = std::async(std::launch::async, [&] { return pair.acceptor.value()->write_all(data).ok(); });
  auto receiving = std::async(std::launch::async, [&] { return read_n(*pair.connector.value(), data.size()); });
  const bool arrived = receiving.wait_for(20s) == std::future_status::ready;
  if (!arrived) make_link_closer(*pair.connector.value())();  // ends both waits
  EXPECT_TRUE(arrived);
  EXPECT_EQ(receiving.get(), data);
  EXPECT_TRUE(sending.get());
}

TEST(SameHostRoute, OnlyAPeerOnThisHostGetsTheLoopbackPayload) {
  const auto loopback = same_host_udp_payload(SocketAddress(boost::asio::ip::address_v4::loopback(), 9));
  ASSERT_TRUE(loopback.has_value());
  EXPECT_GT(*loopback, 1500u);
  // Documentation address: no route at all, or one that leaves this host.
  EXPECT_FALSE(same_host_udp_payload(*parse_socket_address("192.0.2.1:9")).has_value());
}

class StreamTest : public LinkTest {
 protected:
  void SetUp() override {
    pair_ = connect(matching());
    ASSERT_TRUE(pair_.acceptor.ok() && pair_.connector.ok()) << failure(pair_.acceptor) << failure(pair_.connector);
  }
  DirectStream& reader() { return *pair_.connector.value(); }
  std::unique_ptr<DirectStream>& writer() { return pair_.acceptor.value(); }

  Pair pair_;
};

TEST_F(StreamTest, MegabyteWriteReturnsAtOnceAndArrivesWhole) {
  const Bytes big = pattern(1 << 20);
  const auto start = std::chrono::steady_clock::now();
  auto n = writer()->write(big);  // nothing reads yet: a write that waited for the peer would not return
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n.value(), 1u << 20);
  EXPECT_EQ(read_n(reader(), big.size()), big);
}

TEST_F(StreamTest, ChunksArriveInOrderAndSmallReadsTakeThemInPieces) {
  Bytes sent;
  std::vector<Bytes> chunks;
  for (std::size_t i = 0; i < 200; ++i) {
    chunks.push_back(pattern(1 + (i * 7919) % 20000, i));
    sent.insert(sent.end(), chunks.back().begin(), chunks.back().end());
  }
  auto writing = std::async(std::launch::async, [&] {
    for (const Bytes& chunk : chunks) {
      if (!writer()->write_all(chunk).ok()) return false;
    }
    return true;
  });
  Bytes got;
  std::uint8_t small[7];
  while (got.size() < sent.size()) {
    auto n = reader().read(small);
    ASSERT_TRUE(n.ok() && n.value() > 0);
    got.insert(got.end(), small, small + n.value());
  }
  EXPECT_TRUE(writing.get());
  EXPECT_EQ(got, sent);
}

TEST_F(StreamTest, ReleasedWriterFinishesAfterItsQueueAndTheReaderSeesTheEnd) {
  const Bytes data = pattern(300000);
  ASSERT_TRUE(writer()->write_all(data).ok());
  const auto keep_connection = make_link_closer(*writer());
  writer().reset();
  EXPECT_EQ(read_n(reader(), data.size()), data);
  std::uint8_t byte;
  auto end = reader().read(std::span(&byte, 1));
  ASSERT_TRUE(end.ok()) << end.error();
  EXPECT_EQ(end.value(), 0u);
}

TEST_F(StreamTest, LastOwnerGoneClosesAfterTheFinishAndTheCloseComesAheadOfTheRest) {
  const Bytes data = pattern(300000);
  ASSERT_TRUE(writer()->write_all(data).ok());
  writer().reset();
  Bytes got;
  std::vector<std::string> errors;
  std::uint8_t buffer[65536];
  for (int i = 0; i < 10000; ++i) {
    auto n = reader().read(buffer);
    if (!n.ok()) {
      errors.push_back(n.error());
      continue;
    }
    if (n.value() == 0) break;
    got.insert(got.end(), buffer, buffer + n.value());
  }
  EXPECT_EQ(got, data);
  ASSERT_LE(errors.size(), 1u);
  if (!errors.empty()) {
    EXPECT_EQ(errors[0], "直连连接已关闭: connection closed by peer");
  }
}

TEST_F(StreamTest, StalledPeerGivesTheWriteTimeOutThenAClosedWriter) {
  ASSERT_TRUE(writer()->set_write_timeout(300ms).ok());
  const Bytes big = pattern(1 << 20);
  std::optional<zembrik::Error> first;
  for (int i = 0; i < 40 && !first; ++i) {
    auto n = writer()->write(big);
    if (!n.ok()) first = n.failure();
  }
  ASSERT_TRUE(first);
  EXPECT_EQ(first->message, "直连写超时");
  EXPECT_EQ(first->kind, ErrorKind::timed_out);
  auto later = writer()->write(big);
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error(), "直连写任务已关闭");
}

// A time-out made shorter after a write under the default one is kept to.
TEST_F(StreamTest, AShorterWriteTimeOutTakesOverFromTheDefault) {
  const Bytes small = pattern(16);
  ASSERT_TRUE(writer()->write(small).ok());  // its head waited under the default ten seconds
  EXPECT_EQ(read_n(reader(), small.size()), small);
  ASSERT_TRUE(writer()->set_write_timeout(300ms).ok());
  const Bytes big = pattern(1 << 20);
  const auto start = std::chrono::steady_clock::now();
  std::optional<zembrik::Error> first;
  for (int i = 0; i < 40 && !first; ++i) {
    auto n = writer()->write(big);
    if (!n.ok()) first = n.failure();
  }
  ASSERT_TRUE(first);
  EXPECT_EQ(first->message, "直连写超时");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
}

TEST_F(StreamTest, WriteWithoutTimeOutOutlastsASlowReader) {
  ASSERT_TRUE(writer()->set_write_timeout(300ms).ok());
  ASSERT_TRUE(writer()->set_write_timeout(std::nullopt).ok());
  const Bytes big = pattern(1 << 20);
  constexpr int kChunks = 24;  // well past the peer's window and the queue
  std::atomic<int> written = 0;
  auto writing = std::async(std::launch::async, [&] {
    for (int i = 0; i < kChunks; ++i) {
      if (auto n = writer()->write(big); !n.ok()) return n.error();
      ++written;
    }
    return std::string("(all written)");
  });
  std::this_thread::sleep_for(1500ms);
  EXPECT_LT(written.load(), kChunks);  // the writer is held back, not failed
  for (int i = 0; i < kChunks; ++i) ASSERT_EQ(read_n(reader(), big.size()), big) << i;
  EXPECT_EQ(writing.get(), "(all written)");
}

TEST_F(StreamTest, CloserEndsTheConnectionOnceAndBothReadersSeeIt) {
  const auto closer = make_link_closer(reader());
  closer();
  closer();
  std::uint8_t byte;
  auto local = reader().read(std::span(&byte, 1));
  ASSERT_FALSE(local.ok());
  EXPECT_EQ(local.error(), "直连读: connection closed locally");
  auto remote = writer()->read(std::span(&byte, 1));
  ASSERT_FALSE(remote.ok());
  EXPECT_EQ(remote.error(), "直连读: connection closed by peer: session-end");
  EXPECT_EQ(remote.kind(), ErrorKind::aborted);
}

// A blocked reader waits on its socket itself; whatever else takes the
// datagrams or ends the link must wake it, long before its poll would end.
TEST_F(StreamTest, SmallRoundTripsNeverWaitOutTheReadersPoll) {
  auto echo = std::async(std::launch::async, [&] {
    std::uint8_t message[64];
    for (int i = 0; i < 300; ++i) {
      if (!read_exact(*writer(), message).ok() || !writer()->write_all(message).ok()) return false;
    }
    return true;
  });
  std::uint8_t message[64] = {7};
  auto slowest = std::chrono::steady_clock::duration::zero();
  int done = 0;
  for (; done < 300 && slowest < 500ms; ++done) {
    const auto start = std::chrono::steady_clock::now();
    if (!reader().write_all(message).ok() || !read_exact(reader(), message).ok()) break;
    slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
  }
  if (done < 300) make_link_closer(reader())();  // ends the echo's wait
  EXPECT_TRUE(echo.get() && done == 300);
  EXPECT_LT(slowest, 500ms);
}

TEST_F(StreamTest, BlockedReaderWakesWhenTheLinkEnds) {
  struct Case {
    const char* what;
    bool by_this_side;
    const char* error;
  };
  for (const Case& c : {Case{"closed by this side", true, "直连读: connection closed locally"},
                        Case{"closed by the peer", false, "直连读: connection closed by peer: session-end"}}) {
    SCOPED_TRACE(c.what);
    acceptor_ = Side{};
    connector_ = Side{};
    pair_ = connect(matching());
    ASSERT_TRUE(pair_.acceptor.ok() && pair_.connector.ok());
    auto reading = std::async(std::launch::async, [&] {
      std::uint8_t byte;
      return reader().read(std::span(&byte, 1));
    });
    ASSERT_EQ(reading.wait_for(50ms), std::future_status::timeout);  // nothing to read: it blocks
    const auto closer = make_link_closer(c.by_this_side ? reader() : *writer());
    const auto start = std::chrono::steady_clock::now();
    closer();
    ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    const auto read = reading.get();
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), c.error);
  }
}

}  // namespace
}  // namespace vorlink::detail
