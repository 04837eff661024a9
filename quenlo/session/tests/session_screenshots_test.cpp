#include "session/session_diagnostics.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quenlo::session {
namespace {

namespace fs = std::filesystem;

class SessionScreenshotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = temp_.path();
    ASSERT_FALSE(base_.empty());
    pixels_.assign(4 * 4 * 2, 0);
    pixels_[0] = 200;  // one bright pixel of eight
    picture_.pixels = pixels_;
    picture_.width = 4;
    picture_.height = 2;
    picture_.stride = 16;
    picture_.present_time = 1;
  }
  LogSink sink() {
    return [this](std::string_view line) { log_.emplace_back(line); };
  }
  static mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  zembrik::testing::TempFolder temp_;
  fs::path base_;
  std::vector<std::uint8_t> pixels_;
  cap::CapturedPicture picture_;
  std::vector<std::string> log_;
};

TEST_F(SessionScreenshotsTest, WithoutTheSwitchNothingIsWritten) {
  {
    SessionScreenshots shots(base_, false, sink());
    shots.on_new_picture(picture_, false);
    shots.on_new_picture(picture_, true);
    EXPECT_EQ(shots.after_input(), AfterInputPicture::seen);
    EXPECT_FALSE(fs::exists(base_ / kShotFolderName));
  }
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "首帧非黑像素占比 12.50%");
}

TEST_F(SessionScreenshotsTest, PrivateFilesRemovedAtTheEnd) {
  const fs::path folder = base_ / kShotFolderName;
  {
    SessionScreenshots shots(base_, true, sink());
    shots.on_new_picture(picture_, false);
    EXPECT_EQ(shots.after_input(), AfterInputPicture::none);
    shots.on_new_picture(picture_, true);
    EXPECT_EQ(shots.after_input(), AfterInputPicture::saved);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / kAgentFrameShotName), 0600u);
    EXPECT_EQ(mode_of(folder / kAfterInputShotName), 0600u);
    EXPECT_EQ(fs::file_size(folder / kAgentFrameShotName), 54u + 4 * 4 * 2);
  }
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(log_, (std::vector<std::string>{"首帧非黑像素占比 12.50%", "截图：" + (folder / kAgentFrameShotName).string(),
                                            "输入后截图：" + (folder / kAfterInputShotName).string()}));
}

TEST_F(SessionScreenshotsTest, LinksAreNeverWrittenThrough) {
  const fs::path outside = base_ / "outside";
  { std::ofstream(outside) << "keep"; }
  // A link where the folder should be: nothing is written, the target stays.
  fs::create_directory_symlink(base_, base_ / kShotFolderName);
  {
    SessionScreenshots shots(base_, true, sink());
    shots.on_new_picture(picture_, true);
    EXPECT_EQ(shots.after_input(), AfterInputPicture::none);
  }
  EXPECT_FALSE(fs::exists(base_ / kAgentFrameShotName));
  fs::remove(base_ / kShotFolderName);

  // A link planted at a picture's name is replaced, its target untouched; a
  // folder left with loose modes is tightened.
  fs::create_directory(base_ / kShotFolderName);
  fs::permissions(base_ / kShotFolderName, fs::perms::all);
  fs::create_symlink(outside, base_ / kShotFolderName / kAgentFrameShotName);
  {
    SessionScreenshots shots(base_, true, sink());
    shots.on_new_picture(picture_, false);
    EXPECT_EQ(mode_of(base_ / kShotFolderName), 0700u);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(base_ / kShotFolderName / kAgentFrameShotName)));
  }
  std::ifstream in(outside);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
}

TEST_F(SessionScreenshotsTest, DiagnosticsGatherWhatTheReportNeeds) {
  SessionDiagnostics diagnostics(base_, true, sink());
  const std::vector<cap::DesktopRect> changed{{0, 0, 2, 2}};
  picture_.changed = changed;
  picture_.changed_known = true;
  diagnostics.on_new_picture(picture_, false);
  picture_.changed_known = false;  // a picture whose changes are unknown adds no sample
  diagnostics.on_new_picture(picture_, false);
  diagnostics.note_first_input(2);
  diagnostics.note_first_input(5);
  diagnostics.on_new_picture(picture_, true);
  EXPECT_EQ(diagnostics.dirty().samples(), 1u);
  EXPECT_DOUBLE_EQ(diagnostics.dirty().mean_share(), 0.5);
  EXPECT_EQ(diagnostics.new_frames_at_first_input(), 2u);
  EXPECT_EQ(diagnostics.after_input(), AfterInputPicture::saved);
  diagnostics.end();
  EXPECT_FALSE(fs::exists(base_ / kShotFolderName));
}

}  // namespace
}  // namespace quenlo::session
