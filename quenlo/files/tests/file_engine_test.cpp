// The transfer engine with a hand-moved clock: chunk checks, time limits,
// windows and what a failed save tells the peer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "desk_clip/offered_files.h"
#include "desk_protocol/file_frames.h"
#include "engine_harness.h"
#include "file_transfer_checks.h"
#include "files/file_requests.h"
#include "tests/support/temp_folder.h"

namespace quenlo::files {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::EngineHarness;
using testing::read_whole;
using testing::SentFrame;

std::string chunk(std::uint32_t index, std::string data) { return desk_protocol::chunk_payload(index, data); }

// Sets up a PUT of `size` bytes of "name" into `folder`.
void put(EngineHarness& h, const std::filesystem::path& folder, const std::string& name, std::uint64_t size) {
  handle_file_request("PUT\t" + folder.string() + "\t" + name + "\t" + std::to_string(size), h.channel());
}

std::pair<std::uint32_t, std::uint32_t> ack_of(const SentFrame& f) {
  return {desk_protocol::get_u32(f.payload), desk_protocol::get_u32(std::string_view(f.payload).substr(4))};
}

TEST(FileReceive, OnlyAChunkOfExactlyItsLengthIsWrittenTheRestIsAskedForAgain) {
  zembrik::testing::TempFolder temp;
  EngineHarness h;
  const std::string first(desk_protocol::kChunkSize, 'a');
  const std::string last(5, 'b');
  put(h, temp.path(), "f.bin", desk_protocol::kChunkSize + last.size());
  h.take();
  const struct {
    std::uint32_t index;
    std::string data;
  } wrong[] = {{0, first.substr(1)}, {0, first + "x"}, {1, "bbbb"}, {1, "bbbbbb"}, {1, ""}};
  for (const auto& w : wrong) {
    h.channel().handle_frame(4, chunk(w.index, w.data));
    const auto acks = EngineHarness::of(h.take(), desk_protocol::FileFrameType::ack);
    ASSERT_EQ(acks.size(), 1u) << w.index << " " << w.data.size();
    EXPECT_EQ(ack_of(acks[0]), std::make_pair(0u, 0u)) << "a wrong length is not counted as received";
  }
  h.channel().handle_frame(4, chunk(1, last));
  EXPECT_EQ(ack_of(EngineHarness::of(h.take(), desk_protocol::FileFrameType::ack).back()), std::make_pair(0u, 2u));
  h.channel().handle_frame(4, chunk(0, first));
  const auto frames = h.take();
  ASSERT_EQ(EngineHarness::of(frames, desk_protocol::FileFrameType::done).size(), 1u);
  EXPECT_EQ(read_whole(temp.path() / "f.bin"), first + last);
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "f.bin.zkpart"));
}

TEST(FileReceive, AReceiveThatKeepsGettingChunksIsNotAbandonedAStuckOneIs) {
  zembrik::testing::TempFolder temp;
  EngineHarness h;
  const std::uint64_t chunks = 12;
  put(h, temp.path(), "slow.bin", chunks * desk_protocol::kChunkSize);
  // One new chunk every 20 s: four minutes in all, well past any fixed cap.
  for (std::uint32_t i = 0; i + 1 < chunks; ++i) {
    h.run_for(seconds(20));
    h.channel().handle_frame(4, chunk(i, std::string(desk_protocol::kChunkSize, static_cast<char>('a' + i))));
    ASSERT_TRUE(h.channel().inbound_busy()) << "given up after chunk " << i;
  }
  h.run_for(seconds(29));
  EXPECT_TRUE(h.channel().inbound_busy());
  h.run_for(seconds(2));
  EXPECT_FALSE(h.channel().inbound_busy()) << "30 s without a new chunk ends it";
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "slow.bin.zkpart")) << "the staging file stays";
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "slow.bin"));
}

TEST(FileReceive, AFailedSaveAnswersErrorNeverDone) {
  zembrik::testing::TempFolder temp;
  EngineHarness h;
  // A pull whose target turns into a folder before the file lands: the rename cannot replace it.
  const std::filesystem::path target = temp.path() / "pulled.txt";
  ASSERT_TRUE(h.channel().request_pull("C:\\remote\\pulled.txt", target));
  h.run_for(milliseconds(50));
  ASSERT_EQ(EngineHarness::of(h.take(), desk_protocol::FileFrameType::request).front().payload, "GET\tC:\\remote\\pulled.txt");
  h.channel().handle_frame(3, desk_protocol::meta_text(9, "pulled.txt", 3));
  h.take();
  std::filesystem::create_directory(target);
  h.channel().handle_frame(4, chunk(0, "abc"));
  const auto frames = h.take();
  EXPECT_TRUE(EngineHarness::of(frames, desk_protocol::FileFrameType::done).empty());
  ASSERT_EQ(EngineHarness::of(frames, desk_protocol::FileFrameType::error).size(), 1u);
  EXPECT_EQ(h.channel().inbound_busy_count(), 0u);
  EXPECT_EQ(read_whole(temp.path() / "pulled.txt.zkpart"), "abc") << "the staging file stays";
}

TEST(FileReceive, APulledFileReplacesARegularFileButNeverWritesThroughALink) {
  zembrik::testing::TempFolder temp;
  const std::filesystem::path outside = temp.path() / "outside.txt";
  std::ofstream(outside) << "keep";
  const struct {
    std::string name;
    bool link_at_staging;
    bool link_at_target;
  } cases[] = {{"a.txt", false, false}, {"b.txt", true, false}, {"c.txt", false, true}};
  for (const auto& c : cases) {
    EngineHarness h;
    const std::filesystem::path target = temp.path() / c.name;
    if (c.link_at_staging) std::filesystem::create_symlink(outside, temp.path() / (c.name + ".zkpart"));
    if (c.link_at_target) std::filesystem::create_symlink(outside, target);
    if (!c.link_at_staging && !c.link_at_target) std::ofstream(target) << "old";
    ASSERT_TRUE(h.channel().request_pull("r/" + c.name, target));
    h.run_for(milliseconds(50));
    h.channel().handle_frame(3, desk_protocol::meta_text(1, c.name, 3));
    h.channel().handle_frame(4, chunk(0, "new"));
    const auto frames = h.take();
    if (c.link_at_staging || c.link_at_target) {
      EXPECT_TRUE(EngineHarness::of(frames, desk_protocol::FileFrameType::done).empty()) << c.name;
      EXPECT_TRUE(std::filesystem::is_symlink(c.link_at_target ? target : temp.path() / (c.name + ".zkpart"))) << c.name;
    } else {
      EXPECT_EQ(EngineHarness::of(frames, desk_protocol::FileFrameType::done).size(), 1u);
      EXPECT_EQ(read_whole(target), "new");
    }
    EXPECT_EQ(read_whole(outside), "keep") << c.name;
  }
}

TEST(FileReceive, APutNeverOverwritesAFileNumberedNamesIncluded) {
  zembrik::testing::TempFolder temp;
  std::ofstream(temp.path() / "a.txt") << "0";
  std::ofstream(temp.path() / "a (1).txt") << "1";
  std::ofstream(temp.path() / ".profile") << "p";
  EngineHarness h;
  put(h, temp.path(), "a.txt", 3);
  auto frames = h.take();
  ASSERT_EQ(EngineHarness::of(frames, desk_protocol::FileFrameType::meta).size(), 1u);
  EXPECT_EQ(EngineHarness::of(frames, desk_protocol::FileFrameType::meta)[0].payload, "META\t1\ta.txt\t3") << "the Meta keeps the name";
  // Someone takes the chosen name while the file is on its way.
  std::ofstream(temp.path() / "a (2).txt") << "2";
  h.channel().handle_frame(4, chunk(0, "new"));
  EXPECT_EQ(EngineHarness::of(h.take(), desk_protocol::FileFrameType::done).size(), 1u);
  EXPECT_EQ(read_whole(temp.path() / "a (2).txt"), "2");
  EXPECT_EQ(read_whole(temp.path() / "a (3).txt"), "new");
  EXPECT_EQ(read_whole(temp.path() / "a.txt"), "0");

  put(h, temp.path(), ".profile", 0);
  h.run_for(milliseconds(50));
  EXPECT_EQ(EngineHarness::of(h.take(), desk_protocol::FileFrameType::done).size(), 1u);
  EXPECT_EQ(read_whole(temp.path() / ".profile (1)"), "") << "a leading point starts no extension";
}

TEST(FileReceive, PutNamesThatCouldLeaveTheFolderAreRefused) {
  zembrik::testing::TempFolder temp;
  std::filesystem::create_directory(temp.path() / "in");
  const std::string names[] = {"..", ".", "../x.txt", "/etc/passwd", "sub/x.txt", "sub\\x.txt", "..\\x", "x\x01y", "x\x7f"};
  for (const std::string& name : names) {
    EngineHarness h;
    put(h, temp.path() / "in", name, 3);
    const auto frames = h.take();
    ASSERT_EQ(frames.size(), 1u) << name;
    EXPECT_EQ(frames[0].type, desk_protocol::FileFrameType::error) << name;
    EXPECT_EQ(frames[0].payload, "文件名不合法") << name;
    EXPECT_FALSE(h.channel().inbound_busy()) << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(temp.path() / "in"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
}

TEST(FileSend, WithoutAcknowledgementsItBacksOffAndGivesUpWhileProgressKeepsItGoing) {
  zembrik::testing::TempFolder temp;
  const std::filesystem::path file = temp.path() / "big.bin";
  std::ofstream(file) << std::string(40 * desk_protocol::kChunkSize, 'z');
  desk_clip::OfferedFiles offers;
  offers.replace({file.string()});
  EngineHarness h(&offers);
  handle_file_request("GET\t" + file.string(), h.channel());
  auto frames = h.take();
  ASSERT_EQ(frames.size(), 5u) << "the Meta and the first window of 4";
  EXPECT_EQ(frames[0].payload, "META\t1\tbig.bin\t" + std::to_string(40 * desk_protocol::kChunkSize));
  h.run_for(milliseconds(400));
  frames = h.take();
  EXPECT_EQ(EngineHarness::of(frames, desk_protocol::FileFrameType::chunk).size(), 4u) << "the first round sends 0 to 3 again";
  h.run_for(milliseconds(800));
  EXPECT_EQ(EngineHarness::of(h.take(), desk_protocol::FileFrameType::chunk).size(), 2u) << "the window halved to 2";
  // Progress now and then keeps the send alive past 30 s.
  for (std::uint32_t base = 1; base <= 3; ++base) {
    h.run_for(seconds(25));
    h.channel().handle_frame(5, desk_protocol::ack_payload(base, 0));
    ASSERT_TRUE(h.channel().sending()) << base;
  }
  h.run_for(seconds(31));
  EXPECT_FALSE(h.channel().sending()) << "no progress for 30 s ends it";
}

TEST(FileSend, OnlyOfferedFilesAreServed) {
  zembrik::testing::TempFolder temp;
  const std::filesystem::path offered = temp.path() / "offered.txt";
  const std::filesystem::path other = temp.path() / "other.txt";
  std::ofstream(offered) << "yes";
  std::ofstream(other) << "no";
  desk_clip::OfferedFiles offers;
  offers.replace({offered.string(), temp.path().string()});
  const struct {
    std::string path;
    std::string error;  // empty: served
  } cases[] = {
      {offered.string(), ""},
      {other.string(), "不是本端剪贴板提供的文件：" + other.string()},
      {(temp.path() / "." / "offered.txt").string(), "不是本端剪贴板提供的文件：" + (temp.path() / "." / "offered.txt").string()},
      {"/etc/passwd", "不是本端剪贴板提供的文件：/etc/passwd"},
      {temp.path().string(), "这是一个目录，请先进去再下载里面的文件"},
      {"", "GET 没给路径"},
  };
  for (const auto& c : cases) {
    EngineHarness h(&offers);
    handle_file_request("GET\t" + c.path, h.channel());
    const auto frames = h.take();
    ASSERT_FALSE(frames.empty()) << c.path;
    if (c.error.empty()) {
      EXPECT_EQ(frames[0].type, desk_protocol::FileFrameType::meta);
      EXPECT_EQ(frames[1].payload, desk_protocol::chunk_payload(0, "yes"));
    } else {
      ASSERT_EQ(frames.size(), 1u) << c.path;
      EXPECT_EQ(frames[0].payload, c.error);
    }
  }
  offers.replace({other.string()});
  EngineHarness h(&offers);
  handle_file_request("GET\t" + offered.string(), h.channel());
  EXPECT_EQ(h.take()[0].type, desk_protocol::FileFrameType::error) << "a newer file list replaces the offer";
}

}  // namespace
}  // namespace quenlo::files

namespace quenlo::files {
namespace {

TEST(FileIds, DoneNamesTheSendersTransferAndOnlyItsOwnDoneEndsASend) {
  zembrik::testing::TempFolder temp;
  const std::filesystem::path target = temp.path() / "pulled.txt";
  EngineHarness h;
  ASSERT_TRUE(h.channel().request_pull("r/pulled.txt", target));
  h.run_for(std::chrono::milliseconds(50));
  // The pull stays counted until its receive stands: the puller never sees it idle.
  h.channel().handle_frame(3, desk_protocol::meta_text(77, "pulled.txt", 3));
  EXPECT_EQ(h.channel().inbound_busy_count(), 1u);
  h.channel().handle_frame(4, desk_protocol::chunk_payload(0, "abc"));
  const auto done = EngineHarness::of(h.take(), desk_protocol::FileFrameType::done);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(desk_protocol::get_u32(done[0].payload), 77u);

  const std::filesystem::path offered = temp.path() / "offered.txt";
  std::ofstream(offered) << std::string(3 * desk_protocol::kChunkSize, 'o');
  desk_clip::OfferedFiles offers;
  offers.replace({offered.string()});
  EngineHarness s(&offers);
  handle_file_request("GET\t" + offered.string(), s.channel());
  ASSERT_TRUE(s.channel().sending());
  s.channel().handle_frame(6, desk_protocol::done_payload(99));  // a late Done of another transfer
  EXPECT_TRUE(s.channel().sending());
  s.channel().handle_frame(6, desk_protocol::done_payload(1));
  EXPECT_FALSE(s.channel().sending());
}

TEST(FileIds, AChunkWithoutAReceiveIsDroppedWithoutAnError) {
  EngineHarness h;
  h.channel().handle_frame(4, desk_protocol::chunk_payload(0, "early"));  // overtook its Meta, or a repeat after the end
  EXPECT_TRUE(h.take().empty());
}

}  // namespace
}  // namespace quenlo::files
