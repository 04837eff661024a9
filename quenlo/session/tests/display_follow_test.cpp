#include "session/display_follow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace quenlo::session {
namespace {

struct FakeDisplay : DisplayModes {
  zembrik::Result<PictureSize> current() override { return mode; }
  std::vector<PictureSize> modes() override { return table; }
  zembrik::Status change(PictureSize size) override {
    changes.push_back(size);
    if (refuse) return zembrik::Error{"ChangeDisplaySettingsEx 返回 1"};
    mode = size;
    return {};
  }
  PictureSize mode{2560, 1440};
  std::vector<PictureSize> table{{2560, 1440}, {1920, 1080}, {1600, 900}, {1366, 768}, {1280, 1024}, {1280, 720}};
  std::vector<PictureSize> changes;
  bool refuse = false;
};

struct DisplayFixture {
  DisplayFixture() {
    static int serial = 0;
    folder = std::filesystem::temp_directory_path() /
             ("display-follow-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(folder);
  }
  ~DisplayFixture() { std::filesystem::remove_all(folder); }
  void write(std::string_view name, std::string_view text) { std::ofstream(folder / name) << text; }
  std::optional<std::string> read(std::string_view name) const {
    std::ifstream in(folder / name);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A new agent process over the same folder and display.
  DisplayFollow process() { return DisplayFollow(folder, display); }

  std::filesystem::path folder;
  FakeDisplay display;
};

TEST(DisplayFollow, FirstSessionChangesNothing) {
  DisplayFixture f;
  auto follow = f.process();
  const auto outcome = follow.follow_before_start();
  ASSERT_TRUE(std::holds_alternative<FollowKeep>(outcome));
  EXPECT_EQ(std::get<FollowKeep>(outcome).message, "没有待兑现的显示区目标（第一次连接不做跟随后生效）");
  EXPECT_TRUE(f.display.changes.empty());
  EXPECT_FALSE(follow.restore_display_mode());
}

TEST(DisplayFollow, ExplicitChoiceIsAppliedNextSessionAndPutBackAtItsEnd) {
  DisplayFixture f;
  {
    auto first = f.process();
    const auto chosen = first.apply_explicit_resolution(1280, 720);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(chosen.value(), "控制端显式选择分辨率：1280x720（下次连接开工前兑现）");
    EXPECT_TRUE(f.display.changes.empty());
  }
  EXPECT_EQ(f.read(kDisplayPickName), "1280x720");
  f.write(kDisplayFollowOffName, "1\n");

  auto next = f.process();
  const auto outcome = next.follow_before_start();
  ASSERT_TRUE(std::holds_alternative<FollowSwitched>(outcome));
  EXPECT_EQ(std::get<FollowSwitched>(outcome).to, (PictureSize{1280, 720}));
  // The native mode went on record before the desktop left it.
  EXPECT_EQ(f.read(kDisplayOrigName), "2560x1440");

  EXPECT_EQ(next.restore_display_mode(), "桌面分辨率 1280×720 还回基准 2560×1440");
  EXPECT_EQ(f.display.mode, (PictureSize{2560, 1440}));
  EXPECT_FALSE(f.read(kDisplayOrigName));
}

TEST(DisplayFollow, ProcessDiedWhileSwitchedFindsTheNativeModeInTheOrigFile) {
  DisplayFixture f;
  f.write(kDisplayPickName, "1280x720");
  {
    auto dying = f.process();
    ASSERT_TRUE(std::holds_alternative<FollowSwitched>(dying.follow_before_start()));
  }  // no restore
  f.write(kDisplayPickName, "native");
  f.write(kDisplayWantName, "1600x900");
  auto next = f.process();
  const auto outcome = next.follow_before_start();
  ASSERT_TRUE(std::holds_alternative<FollowRestored>(outcome));
  EXPECT_EQ(std::get<FollowRestored>(outcome).to, (PictureSize{2560, 1440}));
  EXPECT_FALSE(f.read(kDisplayOrigName));
}

TEST(DisplayFollow, RefusedChoicesKeepThePreviousPick) {
  DisplayFixture f;
  auto follow = f.process();
  ASSERT_TRUE(follow.apply_explicit_resolution(1920, 1080));
  const auto absent = follow.apply_explicit_resolution(1366, 700);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "所选 1366×700 不在本机模式表里");
  const auto zero = follow.apply_explicit_resolution(0, 720);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), "帧里的宽高不合法");
  EXPECT_EQ(f.read(kDisplayPickName), "1920x1080");
  ASSERT_TRUE(follow.apply_explicit_resolution(0, 0));
  EXPECT_EQ(f.read(kDisplayPickName), "native");
  EXPECT_EQ(follow.pick_text(), "native");
}

TEST(DisplayFollow, AreaDuringASessionIsBookedOnlyAndWrittenOnce) {
  DisplayFixture f;
  f.write(kDisplayPickName, "1280x1024");
  auto follow = f.process();
  ASSERT_TRUE(std::holds_alternative<FollowSwitched>(follow.follow_before_start()));
  f.write(kDisplayPickName, "native");
  const auto changes = f.display.changes.size();
  // The orig file written before the switch says the desktop was lowered
  // from its native mode: following books the way back.
  const auto outcome = follow.note_display_area({1600, 900});
  ASSERT_TRUE(std::holds_alternative<AreaRestoreNext>(outcome));
  EXPECT_EQ(std::get<AreaRestoreNext>(outcome).size, (PictureSize{2560, 1440}));
  EXPECT_EQ(f.display.changes.size(), changes);
  EXPECT_EQ(f.read(kDisplayWantName), "1600x900");
  std::filesystem::remove(f.folder / kDisplayWantName);
  follow.note_display_area({1600, 900});
  EXPECT_FALSE(f.read(kDisplayWantName));  // an equal area is not written again
}

TEST(DisplayFollow, EndLeavesAModeSomeoneElseSetAndReportsRefusals) {
  DisplayFixture f;
  f.write(kDisplayPickName, "1280x720");
  auto follow = f.process();
  ASSERT_TRUE(std::holds_alternative<FollowSwitched>(follow.follow_before_start()));
  f.display.mode = {1920, 1080};  // the user changed it during the session
  EXPECT_FALSE(follow.restore_display_mode());
  EXPECT_EQ(f.display.mode, (PictureSize{1920, 1080}));

  DisplayFixture g;
  g.write(kDisplayPickName, "1280x720");
  g.display.refuse = true;
  auto refused = g.process();
  const auto outcome = refused.follow_before_start();
  ASSERT_TRUE(std::holds_alternative<FollowFailed>(outcome));
  EXPECT_EQ(std::get<FollowFailed>(outcome).message, "ChangeDisplaySettingsEx 返回 1");
  EXPECT_FALSE(refused.restore_display_mode());
}

}  // namespace
}  // namespace quenlo::session
