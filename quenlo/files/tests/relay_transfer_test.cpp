// Files through the loopback relay (tests/fixtures/relay) between the agent's
// file channel and a viewer stand-in, with the relay's frame faults: chunks
// dropped, chunks and acknowledgements repeated, frames reordered and
// re-chunked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "desk_clip/offered_files.h"
#include "file_transfer_checks.h"
#include "files/file_channel.h"
#include "tests/support/eventually.h"
#include "viewer_peer.h"
#include "tests/support/temp_folder.h"

namespace quenlo::files {
namespace {

using testing::Faults;
using testing::in_seconds;
using testing::ViewerPeer;

std::uint16_t relay_port() {
  const char* port = std::getenv("ZEMBRIK_TEST_RELAY_TCP");
  return port ? static_cast<std::uint16_t>(std::atoi(port)) : 0;
}

const struct {
  const char* room;
  const char* faults;  // the relay's fault switches for the room's file channel
} kRelayCases[] = {
    {"plain", ""},
    {"lossy", "drop=6#4"},
    {"repeating", "dup=3#4 dup=2#5"},
    {"reordering", "reorder=4"},
    {"everything", "drop=9#4 dup=5#4 dup=4#5 reorder=3 rechunk=5000"},
};

TEST(FileRelay, FilesBothWaysArriveByteIdenticalUnderTheRelaysFrameFaults) {
  const std::uint16_t port = relay_port();
  if (port == 0) {
    GTEST_SKIP() << "runs beside the loopback relay (with-relay.sh)";
  }
  zembrik::testing::TempFolder temp;
  desk_clip::OfferedFiles offers;
  unsigned seed = 7;
  for (const auto& c : kRelayCases) {
    if (*c.faults) {
      ASSERT_TRUE(ViewerPeer::relay_control(port, std::string("CTL fault ") + c.room + " file " + c.faults));
    }
    FileChannelLinks links;
    links.offers = &offers;
    const ConnectPolicy quick{3, std::chrono::milliseconds(2000), std::chrono::milliseconds(100)};
    auto agent = FileConnection::open({"127.0.0.1:" + std::to_string(port)}, c.room, std::nullopt, quick, links);
    ASSERT_TRUE(agent) << c.room;
    ViewerPeer viewer = ViewerPeer::through_relay(port, c.room);
    for (const std::uint64_t size : kEdgeSizes) {
      const std::string bytes = testing::random_bytes(size, seed++);
      const std::filesystem::path file = temp.path() / (std::string("down-") + c.room + "-" + std::to_string(size));
      std::ofstream(file, std::ios::binary) << bytes;
      offers.replace({file.string()});
      const auto got = viewer.download(file.string(), {}, in_seconds(90));
      ASSERT_TRUE(got) << c.room << " " << size;
      EXPECT_EQ(testing::sha256(*got), testing::sha256(bytes)) << c.room << " " << size;
      ASSERT_TRUE(zembrik::testing::eventually([&] { return !agent->shared()->sending(); }, std::chrono::seconds(35)));

      const std::string name = std::string("up-") + c.room + "-" + std::to_string(size);
      ASSERT_TRUE(viewer.upload(temp.path().string(), name, bytes, {}, in_seconds(90))) << name;
      EXPECT_EQ(testing::sha256(testing::read_whole(temp.path() / name)), testing::sha256(bytes)) << name;
    }
  }
}

}  // namespace
}  // namespace quenlo::files
