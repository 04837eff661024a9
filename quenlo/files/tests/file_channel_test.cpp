// The file channel over a loopback connection: its first line, files of the
// sizes around a chunk's edge and a large one both ways under lost, repeated
// and swapped frames, refusal, replacement by a newer connection, filedemo.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <random>

#include "desk_clip/offered_files.h"
#include "desk_protocol/file_frames.h"
#include "file_transfer_checks.h"
#include "files/file_channel.h"
#include "tests/support/build_path.h"
#include "tests/support/eventually.h"
#include "viewer_peer.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace quenlo::files {
namespace {

using testing::Faults;
using testing::in_seconds;
using testing::ViewerPeer;

using testing::random_bytes;
using testing::read_whole;
using testing::sha256;

const ConnectPolicy kQuickConnect{3, std::chrono::milliseconds(2000), std::chrono::milliseconds(100)};

struct Connected {
  ViewerPeer peer;
  std::unique_ptr<FileConnection> connection;
  std::string first_line;
};

void connect(Connected& c, const desk_clip::OfferedFiles* offers, std::optional<std::string> ticket = std::nullopt) {
  FileChannelLinks links;
  links.offers = offers;
  std::thread opener([&] { c.connection = FileConnection::open({c.peer.address()}, "room7", ticket, kQuickConnect, links); });
  c.first_line = c.peer.accept(in_seconds(10)).value_or("");
  opener.join();
}

const struct {
  const char* name;
  Faults faults;
} kFaultCases[] = {
    {"clean", {}},
    {"lost", {.drop_every = 7, .drop_ack_every = 5}},
    {"repeated", {.duplicate_every = 3}},
    {"swapped", {.swap_pairs = true}},
    {"all", {.drop_every = 11, .duplicate_every = 4, .swap_pairs = true, .drop_ack_every = 9}},
};

TEST(FileChannel, DownloadsArriveByteIdenticalUnderLostRepeatedAndSwappedFrames) {
  zembrik::testing::TempFolder temp;
  desk_clip::OfferedFiles offers;
  Connected c;
  connect(c, &offers, "tick-et");
  ASSERT_TRUE(c.connection);
  EXPECT_EQ(c.first_line, "DESK/1 room7 host file tick-et\n");
  unsigned seed = 1;
  for (const std::uint64_t size : kEdgeSizes) {
    const std::filesystem::path file = temp.path() / ("down-" + std::to_string(size));
    const std::string bytes = random_bytes(size, seed++);
    std::ofstream(file, std::ios::binary) << bytes;
    offers.replace({file.string()});
    for (const auto& f : kFaultCases) {
      const auto got = c.peer.download(file.string(), f.faults, in_seconds(60));
      ASSERT_TRUE(got) << size << " " << f.name;
      EXPECT_EQ(sha256(*got), sha256(bytes)) << size << " " << f.name;
      // The Done ends the send; the next GET waits for that.
      ASSERT_TRUE(
          zembrik::testing::eventually([&] { return !c.connection->shared()->sending(); }, std::chrono::seconds(35)));
    }
  }
}

TEST(FileChannel, UploadsArriveByteIdenticalAndWrongLengthChunksAreNotWritten) {
  zembrik::testing::TempFolder temp;
  Connected c;
  connect(c, &offered_files());
  ASSERT_TRUE(c.connection);
  EXPECT_EQ(c.first_line, "DESK/1 room7 host file\n");
  unsigned seed = 100;
  auto cases = std::vector(std::begin(kFaultCases), std::end(kFaultCases));
  cases.push_back({"wrong lengths", {.wrong_lengths = true}});
  for (const std::uint64_t size : kEdgeSizes) {
    const std::string bytes = random_bytes(size, seed++);
    for (const auto& f : cases) {
      const std::string name = "up-" + std::to_string(size) + "-" + f.name;
      ASSERT_TRUE(c.peer.upload(temp.path().string(), name, bytes, f.faults, in_seconds(60))) << name;
      EXPECT_EQ(sha256(read_whole(temp.path() / name)), sha256(bytes)) << name;
      EXPECT_FALSE(std::filesystem::exists(temp.path() / (name + ".zkpart"))) << name;
    }
  }
}

TEST(FileChannel, ARefusalEndsTheConnectionItsThreadsAndItsPulls) {
  zembrik::testing::TempFolder temp;
  Connected c;
  connect(c, &offered_files());
  ASSERT_TRUE(c.connection);
  // A pull whose GET the viewer never answers: the channel's end releases it.
  ASSERT_TRUE(c.connection->shared()->request_pull("remote.txt", temp.path() / "remote.txt"));
  ASSERT_TRUE(c.peer.next_frame(in_seconds(10)));
  c.peer.send_raw("-ERR pub busy\r\n");
  EXPECT_TRUE(zembrik::testing::eventually([&] { return c.connection->ended(); }, std::chrono::seconds(10)));
  EXPECT_EQ(c.connection->shared()->inbound_busy_count(), 0u);
  EXPECT_FALSE(c.connection->shared()->request_pull("again.txt", temp.path() / "again.txt"));
  c.connection.reset();  // joins all three threads
}

TEST(FileChannel, ANewerConnectionReplacesAndStopsThePreviousOne) {
  ViewerPeer first;
  ViewerPeer second;
  std::thread opener([&] { connect_file_channel({first.address()}, "r", std::nullopt); });
  ASSERT_TRUE(first.accept(in_seconds(10)));
  opener.join();
  const auto old_channel = current_file_channel();
  ASSERT_TRUE(old_channel);
  opener = std::thread([&] { connect_file_channel({second.address()}, "r", std::nullopt); });
  ASSERT_TRUE(second.accept(in_seconds(10)));
  opener.join();
  EXPECT_NE(current_file_channel(), old_channel);
  EXPECT_TRUE(first.closed_by_agent(in_seconds(10))) << "the previous connection's socket is closed";
  EXPECT_FALSE(second.closed_by_agent(std::chrono::steady_clock::now() + std::chrono::milliseconds(300)));
}

TEST(FileChannel, FiledemoConnectsAndAnswersALookAtTheRoots) {
  ViewerPeer peer;
  std::vector<std::string> args = {zembrik::testing::build_path(QUENLO_BINARY), "filedemo", peer.address(),
                                   "demo-room"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);  // only 0-2 reach the agent
  const int spawned = ::posix_spawn(&pid, args.front().c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  EXPECT_EQ(peer.accept(in_seconds(20)).value_or(""), "DESK/1 demo-room host file\n");
  peer.send_frame(desk_protocol::FileFrameType::request, "LIST");
  const auto answer = peer.next_frame(in_seconds(10));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, desk_protocol::FileFrameType::listing);
  EXPECT_EQ(answer->payload, "OK\t\nD\t/\t0\t0");
}

}  // namespace
}  // namespace quenlo::files
