// Side-channel connections against real sockets on loopback.
#include "side_channel/side_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quenlo::side_channel {
namespace {

using namespace std::chrono_literals;

// A loopback socket bound to a free port, listening or not.
struct LoopbackPort {
  platform::UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  support::SocketAddress address;
  explicit LoopbackPort(bool listening) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &length);
    if (listening) {
      EXPECT_EQ(::listen(fd.get(), 4), 0);
    }
    address.text = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }
};

TEST(SideChannel, RetriesAreBoundedAndEachFailureIsHeard) {
  LoopbackPort closed(false);  // bound, not listening: refused at once
  std::vector<int> attempts;
  StopFlag stop;
  const auto started = std::chrono::steady_clock::now();
  auto connected = connect_with_retries(closed.address, {3, 1000ms, 20ms},
                                        [&](int attempt, const zembrik::Error&) { attempts.push_back(attempt); }, stop);
  EXPECT_FALSE(connected);
  EXPECT_EQ(connected.kind(), zembrik::ErrorKind::refused);
  EXPECT_EQ(attempts, (std::vector<int>{1, 2, 3}));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 60ms);  // a pause after the last failure too
}

TEST(SideChannel, StopEndsThePauseEarly) {
  LoopbackPort closed(false);
  StopFlag stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.raise();
  });
  const auto started = std::chrono::steady_clock::now();
  auto connected = connect_with_retries(closed.address, {12, 1000ms, 30s}, [](int, const zembrik::Error&) {}, stop);
  stopper.join();
  EXPECT_EQ(connected.kind(), zembrik::ErrorKind::aborted);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(SideChannel, ConnectsAndWritesTheFirstLine) {
  LoopbackPort listening(true);
  StopFlag stop;
  auto connected = connect_with_retries(listening.address, {}, [](int, const zembrik::Error&) {}, stop);
  ASSERT_TRUE(connected) << connected.error();
  EXPECT_NE(::fcntl(connected.value().get(), F_GETFD) & FD_CLOEXEC, 0);
  const std::string line = host_handshake_line({listening.address, "room-1", std::string("tk"), "clip"});
  ASSERT_TRUE(write_all(connected.value().get(), std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()), 2s));
  platform::UniqueFd peer(::accept4(listening.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  std::string got(line.size(), '\0');
  ASSERT_EQ(::recv(peer.get(), got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
  EXPECT_EQ(got, "DESK/1 room-1 host clip tk\n");
  EXPECT_EQ(host_handshake_line({listening.address, "r", std::nullopt, "input"}), "DESK/1 r host input\n");
  EXPECT_EQ(host_handshake_line({listening.address, "r", std::string(), "input"}), "DESK/1 r host input\n");
}

// A connected pair on loopback: ours (small send buffer, so that sends end
// inside a piece) and the peer's end.
struct ConnectedPair {
  LoopbackPort listening{true};
  platform::UniqueFd ours;
  platform::UniqueFd peer;
  ConnectedPair() {
    StopFlag stop;
    auto connected = connect_with_retries(listening.address, {}, [](int, const zembrik::Error&) {}, stop);
    EXPECT_TRUE(connected);
    ours = std::move(connected).value();
    const int small = 16 * 1024;
    ::setsockopt(ours.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    peer = platform::UniqueFd(::accept4(listening.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  }
};

TEST(SideChannel, PiecesGoOutWholeAndInOrderThroughPartialSends) {
  ConnectedPair pair;
  // Pieces of odd sizes, empty ones among them, far more than the socket
  // holds; every byte tells its place, so a piece sent from the wrong offset shows.
  std::vector<std::string> texts;
  std::size_t place = 0;
  for (const std::size_t size : {10u, 0u, 65'540u, 1u, 0u, 300'001u, 10u, 65'540u, 7u}) {
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>(place++ % 251);
    texts.push_back(std::move(text));
  }
  std::string whole;
  std::vector<iovec> pieces;
  for (std::string& text : texts) {
    whole += text;
    pieces.push_back({text.data(), text.size()});
  }
  std::string got;
  std::thread reader([&] {
    char buffer[4096];  // a slow reader: little at a time
    while (got.size() < whole.size()) {
      const ssize_t n = ::recv(pair.peer.get(), buffer, sizeof buffer, 0);
      if (n <= 0) return;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  });
  const auto written = write_all(pair.ours.get(), std::span(pieces), 10s);
  reader.join();
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(got.size(), whole.size());
  EXPECT_TRUE(got == whole);
  // Nothing at all, or only empty pieces: done at once.
  EXPECT_TRUE(write_all(pair.ours.get(), std::span<iovec>(), 1s));
  std::vector<iovec> empty{{texts[1].data(), 0}};
  EXPECT_TRUE(write_all(pair.ours.get(), std::span(empty), 1s));
}

TEST(SideChannel, PiecesThatThePeerNeverTakesTimeOut) {
  ConnectedPair pair;
  std::string big(32 << 20, 'x');  // beyond every buffer on the way
  std::vector<iovec> pieces{{big.data(), big.size() / 2}, {big.data() + big.size() / 2, big.size() / 2}};
  const auto started = std::chrono::steady_clock::now();
  const auto written = write_all(pair.ours.get(), std::span(pieces), 300ms);
  EXPECT_EQ(written.kind(), zembrik::ErrorKind::timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

}  // namespace
}  // namespace quenlo::side_channel
