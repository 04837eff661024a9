// Many flooding terminals on one event socket of the headless host: bash tabs
// and SSH tabs against a loopback sshd, read by a client that acknowledges
// every frame as the page does. Each terminal's output must arrive whole and
// in order, and the socket must stay open.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <map>
#include <string>

#include "host/serve/serve_host.h"
#include "keyed_sshd_test.h"
#include "net/run_within.h"
#include "terminal/flow/output_flow.h"

namespace corvix {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An events client that acknowledges each output frame at once, by its text's
// UTF-16 units; every operation ends by the deadline given.
class AckingClient {
 public:
  AckingClient(std::uint16_t port, const std::string& token, Clock::time_point deadline) : deadline_(deadline) {
    const tcp::endpoint server(asio::ip::address_v4::loopback(), port);
    error_ = drive([&](auto done) { ws_.next_layer().async_connect(server, done); });
    if (!error_) error_ = drive([&](auto done) { ws_.async_handshake("127.0.0.1:" + std::to_string(port), "/__events", done); });
    if (!error_) error_ = send(token);
  }

  // Reads one message; output frames add to their terminal's text and are acknowledged.
  bool read_one() {
    if (error_) return false;
    buffer_.consume(buffer_.size());
    if ((error_ = drive([&](auto done) { ws_.async_read(buffer_, done); }))) return false;
    if (!ws_.got_binary()) return true;
    const std::string frame = beast::buffers_to_string(buffer_.data());
    if (frame.size() < 3) return true;
    const std::size_t id_length = static_cast<unsigned char>(frame[1]) | static_cast<unsigned char>(frame[2]) << 8;
    const std::string id = frame.substr(3, id_length);
    const std::string_view text = std::string_view(frame).substr(3 + id_length);
    texts_[id] += text;
    ++frames_;
    const std::string note = R"({"command":"terminal_ack","payload":{"tabId":")" + id + R"(","chars":)" +
                             std::to_string(OutputFlow::units_of(text)) + "}}";
    error_ = send(note);
    return !error_;
  }

  const std::string& text(const std::string& id) { return texts_[id]; }
  std::size_t frames() const { return frames_; }
  beast::error_code error() const { return error_; }

 private:
  beast::error_code send(const std::string& message) {
    ws_.text(true);
    return drive([&](auto done) { ws_.async_write(asio::buffer(message), done); });
  }

  template <class Start>
  beast::error_code drive(Start start) {
    return net::run_within(io_, ws_, deadline_, std::move(start));
  }

  Clock::time_point deadline_;
  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_{io_};
  beast::flat_buffer buffer_;
  beast::error_code error_;
  std::map<std::string, std::string> texts_;
  std::size_t frames_ = 0;
};

class TerminalFloodTest : public testing::KeyedSshdTest {
 protected:
  void SetUp() override {
    KeyedSshdTest::SetUp();
    ASSERT_TRUE(host_.start());
  }
  void TearDown() override { host_.stop(); }

  host::ServeHost host_{app_.events(), bridge::builtin_assets(),
                        [this](bridge::Call call) { dispatcher_.dispatch(std::move(call)); }};
};

// A few MB per tab: many times one read, far more than the old outbox's count
// of SSH output pieces, and quick enough for a loaded two-core machine.
TEST_F(TerminalFloodTest, TenBashAndTenSshTabsOnOneSocketArriveWholeAndInOrder) {
  constexpr int kTabsOfEachKind = 10;
  constexpr int kLines = 150'000;  // about 1.1 MB of numbered lines per tab
  const auto deadline = Clock::now() + 120s;
  AckingClient client(host_.port(), host_.token(), deadline);
  ASSERT_FALSE(client.error()) << client.error().message();

  std::vector<std::string> tabs;
  for (int i = 0; i < kTabsOfEachKind; ++i) {
    tabs.push_back("bash-" + std::to_string(i));
    ASSERT_EQ(create(tabs.back(), "bash").json, "true");
    tabs.push_back("ssh-" + std::to_string(i));
    ASSERT_EQ(create(tabs.back(), "ssh", tab_config(peer_->server->port)).json, "true");
  }
  // The typed line echoes "DONE MARK"; only the printf's output joins them.
  for (const std::string& tab : tabs)
    write(tab, "seq 1 " + std::to_string(kLines) + "; printf '%s-%s\\n' DONE MARK\r");

  std::string lines;
  for (int n = 1; n <= kLines; ++n) lines += std::to_string(n) + "\r\n";
  const std::string expected = lines + "DONE-MARK";
  const auto finished = [&] {
    for (const std::string& tab : tabs)
      if (client.text(tab).find("DONE-MARK") == std::string::npos) return false;
    return true;
  };
  while (!finished() && client.read_one()) {
  }
  ASSERT_FALSE(client.error()) << "the socket stays open: " << client.error().message();
  for (const std::string& tab : tabs) {
    const std::string& text = client.text(tab);
    EXPECT_NE(text.find(expected), std::string::npos)
        << tab << ": every line once, in order (" << text.size() << " bytes arrived)";
  }
  // Output joins in the outbox and SSH output leaves in batches, not in packets.
  EXPECT_LT(client.frames(), tabs.size() * expected.size() / 2048);
  for (const std::string& tab : tabs) call("terminal_destroy", Json{{"tabId", tab}});
}

// The two limits agree: the outbox holds everything the flow windows of all
// terminals allow in flight, at three bytes a unit, for 500 flooding tabs
// each one read beyond its window.
TEST(TerminalFloodLimits, TheOutboxHoldsWhatAllFlowWindowsAllow) {
  constexpr std::uint64_t kTabs = 500;
  constexpr std::uint64_t kOneRead = 32 << 10;
  const OutputFlow flow;
  const std::uint64_t in_flight = kTabs * (flow.window_among(kTabs) + kOneRead);
  EXPECT_LE(3 * in_flight, host::ServeOptions{}.max_pending_bytes);
}

}  // namespace
}  // namespace corvix
