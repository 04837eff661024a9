// The viewer's file channel (our WebSocket client) against the agent's file
// channel (TCP) through the loopback relay, with the relay's frame faults:
// files the viewer pulls from the agent and files the agent pulls from the
// viewer arrive byte-identical.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "desk_clip/offered_files.h"
#include "desk_protocol/relay_handshake.h"
#include "../file_channel.h"  // the viewer's (quenlo has a files/ folder too)
#include "files/file_channel.h"
#include "files/tests/file_transfer_checks.h"
#include "files/tests/viewer_peer.h"
#include "net/ws/base_url.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

namespace corvix::viewer::files {
namespace {

namespace asio = boost::asio;
namespace qf = quenlo::files;
using qf::testing::random_bytes;
using qf::testing::read_whole;
using qf::testing::sha256;
using zembrik::testing::eventually;

std::uint16_t port_from(const char* name) {
  const char* port = std::getenv(name);
  return port ? static_cast<std::uint16_t>(std::atoi(port)) : 0;
}

// The viewer's side of one room: its file channel over the relay, on a
// thread of its own.
class ViewerSide {
 public:
  ViewerSide(std::uint16_t ws_port, const std::string& room) : link_(context_.get_executor()) {
    asio::co_spawn(context_, run(ws_port, room), asio::detached);
    thread_ = std::thread([this] { context_.run(); });
  }
  ~ViewerSide() {
    stop_ = true;
    thread_.join();
  }
  FileCells& cells() { return cells_; }
  PullLink& link() { return link_; }
  bool connected() const { return connected_; }

 private:
  asio::awaitable<void> run(std::uint16_t port, std::string room) {
    auto stream = co_await ws::ws_connect(ws::BaseUrl("127.0.0.1", port, "", false), "/");
    if (!stream) co_return;
    const std::string line = desk_protocol::relay_handshake_line(room, desk_protocol::kClientRole, "file", "");
    if (!co_await ws::ws_send_frame(stream.value(), ws::Opcode::text, line)) co_return;
    WsChannelTransport transport(std::move(stream).value());
    connected_ = true;
    co_await run_file_connection(transport, cells_, link_, [this] { return stop_.load(); });
  }

  asio::io_context context_;
  FileCells cells_;
  PullLink link_;
  std::atomic<bool> stop_{false}, connected_{false};
  std::thread thread_;
};

const struct {
  const char* room;
  const char* faults;  // the relay's switches for the room's file channel, both ways
} kRelayCases[] = {
    {"v-plain", ""},
    {"v-lossy", "drop=6#4 drop=5#5"},
    {"v-repeating", "dup=3#4 dup=2#5 dup=2#6"},
    {"v-reordering", "reorder=4 reorder=3#5"},
    {"v-everything", "drop=9#4 dup=5#4 dup=4#5 reorder=3 rechunk=5000"},
};

TEST(ViewerFileRelay, PullsAndPushesArriveByteIdenticalUnderTheRelaysFrameFaults) {
  const std::uint16_t tcp = port_from("ZEMBRIK_TEST_RELAY_TCP"), ws_port = port_from("ZEMBRIK_TEST_RELAY_WS");
  if (tcp == 0 || ws_port == 0) GTEST_SKIP() << "runs beside the loopback relay (with-relay.sh)";
  zembrik::testing::TempFolder temp;
  std::filesystem::create_directories(temp.path() / "batch");
  auto batch = platform::LocalFolder::open(temp.path() / "batch", false);
  ASSERT_TRUE(batch);
  const auto batch_folder = std::make_shared<const platform::LocalFolder>(std::move(batch).value());
  unsigned seed = 11;
  std::uint64_t request_id = 0;
  for (const auto& c : kRelayCases) {
    if (*c.faults) {
      ASSERT_TRUE(qf::testing::ViewerPeer::relay_control(tcp, std::string("CTL fault ") + c.room + " file " + c.faults));
    }
    desk_clip::OfferedFiles agent_offers;
    qf::FileChannelLinks links;
    links.offers = &agent_offers;
    const qf::ConnectPolicy quick{3, std::chrono::milliseconds(2000), std::chrono::milliseconds(100)};
    auto agent = qf::FileConnection::open({"127.0.0.1:" + std::to_string(tcp)}, c.room, std::nullopt, quick, links);
    ASSERT_TRUE(agent) << c.room;
    ViewerSide viewer(ws_port, c.room);
    ASSERT_TRUE(eventually([&] { return viewer.connected(); }, std::chrono::seconds(20))) << c.room;

    for (const std::uint64_t size : qf::kEdgeSizes) {
      const std::string tag = std::string(c.room) + "-" + std::to_string(size);
      // The viewer pulls a file the agent offered.
      const std::string down = random_bytes(size, seed++);
      const auto agent_file = temp.path() / ("agent-" + tag);
      std::ofstream(agent_file, std::ios::binary) << down;
      agent_offers.replace({agent_file.string()});
      FilePullRequest request;
      request.id = ++request_id;
      request.remote_path = agent_file.string();
      request.batch = batch_folder;
      request.parts = {"sub-" + tag, "down-" + tag};
      viewer.link().send_request(std::move(request));
      std::optional<FilePullResult> result;
      ASSERT_TRUE(eventually([&] { return (result = viewer.link().take_result()).has_value(); }, std::chrono::seconds(90)))
          << tag;
      ASSERT_TRUE(result->done) << tag << ": " << result->error;
      EXPECT_EQ(result->id, request_id);
      EXPECT_EQ(sha256(read_whole(result->local_path)), sha256(down)) << tag;
      EXPECT_EQ(result->local_path, (temp.path() / "batch" / ("sub-" + tag) / ("down-" + tag)).string());

      // The agent pulls a file the viewer offered.
      const std::string up = random_bytes(size, seed++);
      const auto viewer_file = temp.path() / ("viewer-" + tag);
      std::ofstream(viewer_file, std::ios::binary) << up;
      viewer.cells().offered_files.replace({viewer_file.string()});
      const auto landing = temp.path() / "agent-in" / ("up-" + tag);
      ASSERT_TRUE(eventually([&] { return agent->shared()->request_pull(viewer_file.string(), landing); },
                             std::chrono::seconds(35)))
          << tag;
      ASSERT_TRUE(eventually([&] { return agent->shared()->inbound_busy_count() == 0; }, std::chrono::seconds(90))) << tag;
      EXPECT_EQ(sha256(read_whole(landing)), sha256(up)) << tag;
      ASSERT_TRUE(eventually([&] { return !viewer.cells().file_send_active.load(); }, std::chrono::seconds(35))) << tag;
    }
  }
}

}  // namespace
}  // namespace corvix::viewer::files
