// File-list batches and the geometry report, without a display.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "clip/clip_batch.h"
#include "clip/geometry.h"
#include "tests/support/temp_folder.h"

namespace corvix::viewer::clip {
namespace {

namespace fs = std::filesystem;

// A cache folder of the test's own for the batch folders.
fs::path as_cache(const fs::path& folder) {
  ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
  return folder;
}

class BatchTest : public ::testing::Test {
 protected:
  std::size_t batch_folders() const {
    if (!fs::exists(clips)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(clips), fs::directory_iterator()));
  }
  // Answers the request as the file channel would, with the file landed.
  files::FilePullResult land(const files::FilePullRequest& request, bool done = true) {
    fs::create_directories(request.local_path().parent_path());
    std::ofstream(request.local_path()) << "x";
    return {request.id, done, request.local_path().string(), request.remote_path, done ? "" : "refused"};
  }

  zembrik::testing::TempFolder scratch;
  fs::path root = as_cache(scratch.path());
  fs::path clips = root / "com.zembrik.corvix" / "ZembrikDeskClip";
  std::vector<files::FilePullRequest> sent;
  std::vector<std::string> notices;
  ClipBatches batches{[this](files::FilePullRequest r) { sent.push_back(std::move(r)); },
                      desk_clip::StagingRoot::open(files::kViewerProgramId).value(),
                      [this](std::string text) { notices.push_back(std::move(text)); }};
  Clock::time_point now = Clock::now();
};

TEST_F(BatchTest, AListNamingAPlaceOutsideItsFolderIsDroppedWhole) {
  for (const char* bad : {"../x", "..", "a/../../x", "/etc/passwd", "\\x", "C:\\x", "a\\..\\b", "", "a//b", "tab\x01"}) {
    const std::vector<desk_clip::ClipFileEntry> list{{"C:\\ok", "ok.txt", 1, false}, {"C:\\bad", bad, 1, false}};
    EXPECT_FALSE(batches.start(list, 1000, now)) << bad;
  }
  EXPECT_EQ(batch_folders(), 0u);
  EXPECT_TRUE(sent.empty());
}

TEST_F(BatchTest, FilesArePulledInListOrderAndTopLevelItemsEndOnTheClipboardList) {
  const std::vector<desk_clip::ClipFileEntry> list{{"C:\\d\\Docs", "Docs", 0, true},
                                                   {"C:\\d\\Docs\\a.txt", "Docs\\a.txt", 1, false},
                                                   {"C:\\d\\top.txt", "top.txt", 1, false},
                                                   {"C:\\d\\gone.txt", "gone.txt", 1, false}};
  ASSERT_TRUE(batches.start(list, 2000, now));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].remote_path, "C:\\d\\Docs\\a.txt");
  EXPECT_EQ(sent[0].parts, (std::vector<std::string>{"Docs", "a.txt"}));
  batches.on_result(land(sent[0]), now);
  ASSERT_EQ(sent.size(), 2u);
  // A result of another request (a batch cut short earlier) counts for nothing.
  batches.on_result({999, true, "/elsewhere", "", ""}, now);
  ASSERT_EQ(sent.size(), 2u);
  batches.on_result(land(sent[1]), now);
  batches.on_result(land(sent[2], false), now);
  EXPECT_FALSE(batches.active());
  const auto finished = batches.take_finished();
  ASSERT_EQ(finished.size(), 1u);
  const fs::path folder = clips / "2000";
  EXPECT_EQ(finished[0].top_level, (std::vector<std::string>{(folder / "Docs").string(), (folder / "top.txt").string()}));
}

TEST_F(BatchTest, AThirdListReplacesTheQueuedOneAndAnIdleBatchIsCutShort) {
  auto one = [](const char* name) { return std::vector<desk_clip::ClipFileEntry>{{name, name, 1, false}}; };
  ASSERT_TRUE(batches.start(one("first"), 1, now));
  ASSERT_TRUE(batches.start(one("second"), 2, now));
  ASSERT_TRUE(batches.start(one("third"), 3, now));
  batches.tick(now + std::chrono::seconds(200), true);  // a file still arriving holds the batch
  EXPECT_EQ(sent.size(), 1u);
  batches.tick(now + std::chrono::seconds(200) + kBatchIdleLimit + std::chrono::seconds(1), false);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].remote_path, "third");
  EXPECT_EQ(batches.take_finished().size(), 1u);
}

TEST_F(BatchTest, AListOfFoldersOnlyFinishesAtOnce) {
  ASSERT_TRUE(batches.start({{"C:\\A", "A", 0, true}, {"C:\\A\\B", "A\\B", 0, true}}, 5, now));
  EXPECT_TRUE(sent.empty());
  const auto finished = batches.take_finished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].top_level, (std::vector<std::string>{(clips / "5" / "A").string()}));
  EXPECT_TRUE(fs::is_directory(clips / "5" / "A" / "B"));
}

// The batch lives as long as its folder is held: by the batch, then by its
// finished list (which the clipboard keeps while it names the batch).
TEST_F(BatchTest, AFinishedBatchIsRemovedWithItsLastHolder) {
  ASSERT_TRUE(batches.start({{"C:\f.txt", "f.txt", 1, false}}, 7, now));
  ASSERT_EQ(sent.size(), 1u);
  batches.on_result(land(sent[0]), now);
  sent.clear();  // the file channel lets go of its request
  auto finished = batches.take_finished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(clips / "7" / "f.txt"));
  finished.clear();
  EXPECT_FALSE(fs::exists(clips / "7"));
}

TEST_F(BatchTest, AListLargerThanTheRoomThereIsIsRefusedWithANotice) {
  EXPECT_FALSE(batches.start({{"C:\big", "big", std::uint64_t{1} << 62, false}}, 9, now));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].starts_with("被控端复制的文件这里放不下，没有接收 → ")) << notices[0];
  EXPECT_NE(notices[0].find(clips.string()), std::string::npos) << notices[0];
  EXPECT_EQ(batch_folders(), 0u);
  EXPECT_TRUE(sent.empty());
}

TEST(Geometry, NeedsFiftyBytesAndBoundsItsText) {
  std::string payload(49, '\0');
  EXPECT_FALSE(parse_geometry_report(payload));
  payload.push_back('\0');
  payload[0] = 2;      // picture width 2
  payload[48] = 1;     // physical pixels
  payload[49] = '\xc8';  // a name of 200 bytes, none of them there
  const auto report = parse_geometry_report(payload);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->picture_width, 2u);
  EXPECT_EQ(report->space, 1);
  EXPECT_EQ(report->mapping_text, "");
  EXPECT_NE(geometry_line(*report).find("坐标空间 物理像素"), std::string::npos);
}

}  // namespace
}  // namespace corvix::viewer::clip
