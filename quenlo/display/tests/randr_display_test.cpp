// Display modes against the suite's Xvfb (one 1280x900 screen): modes added
// with xrandr, switches through RandR, and the restore at every session end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "session/display_restore.h"
#include "display/process_display.h"
#include "display/randr_display.h"
#include "input/input_context.h"
#include "support/agent_dir.h"
#include "entry/tests/program_run.h"
#include "platform/files.h"
#include "tests/support/temp_folder.h"

namespace quenlo::display {
namespace {

namespace fs = std::filesystem;
using session::PictureSize;

constexpr PictureSize kNative{1280, 900};

bool xrandr(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{"/usr/bin/xrandr"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return testing::run_program(command, std::chrono::seconds(20)).exit_code == 0;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RandrDisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Xvfb's one output is "screen"; the modes stay for the suite.
    xrandr({"--newmode", "1024x768_z", "63.5", "1024", "1072", "1176", "1328", "768", "771", "775", "798"});
    xrandr({"--addmode", "screen", "1024x768_z"});
    xrandr({"--newmode", "800x600_z", "38.25", "800", "832", "912", "1024", "600", "603", "607", "624"});
    xrandr({"--addmode", "screen", "800x600_z"});
  }
  void SetUp() override {
    auto opened = RandrDisplayModes::open();
    ASSERT_TRUE(opened) << opened.error();
    display_ = std::move(opened).value();
    ASSERT_EQ(display_->current().value(), kNative);
    folder_ = temp_.path();
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    if (display_ && display_->current() && display_->current().value() != kNative) (void)display_->change(kNative);
  }
  std::function<void(std::string_view)> sink() {
    return [this](std::string_view line) { log_.emplace_back(line); };
  }

  std::unique_ptr<RandrDisplayModes> display_;
  zembrik::testing::TempFolder temp_;
  fs::path folder_;
  std::vector<std::string> log_;
};

TEST_F(RandrDisplayTest, ModesSwitchAndScreenFollows) {
  EXPECT_EQ(display_->modes(), (std::vector<PictureSize>{{1280, 900}, {1024, 768}, {800, 600}}));
  ASSERT_TRUE(display_->change({800, 600}));
  EXPECT_EQ(display_->current().value(), (PictureSize{800, 600}));
  const auto shown = testing::run_program({"/usr/bin/xdpyinfo"}, std::chrono::seconds(20));
  EXPECT_NE(shown.out.find("dimensions:    800x600 pixels"), std::string::npos) << shown.out;
  ASSERT_TRUE(display_->change({1024, 768}));  // larger again: the screen grows first
  EXPECT_EQ(display_->current().value(), (PictureSize{1024, 768}));
  ASSERT_TRUE(display_->change(kNative));
  const auto refused = display_->change({1366, 768});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "目标模式在本机已不可用");
  EXPECT_EQ(display_->current().value(), kNative);
}

TEST_F(RandrDisplayTest, ExplicitPickSwitchesWithTheNativeModeOnRecordAndTheEndPutsItBack) {
  session::DisplayFollow follow(folder_, *display_);
  ASSERT_TRUE(follow.apply_explicit_resolution(1024, 768));
  {
    session::DisplayRestoreGuard guard(follow, sink());
    const auto outcome = follow.follow_before_start();
    ASSERT_TRUE(std::holds_alternative<session::FollowSwitched>(outcome));
    EXPECT_EQ(display_->current().value(), (PictureSize{1024, 768}));
    EXPECT_EQ(read_text(folder_ / session::kDisplayOrigName), "1280x900");
    // A display area during the session is booked, never applied.
    (void)follow.note_display_area({1600, 900});
    EXPECT_EQ(display_->current().value(), (PictureSize{1024, 768}));
  }
  EXPECT_EQ(display_->current().value(), kNative);
  EXPECT_FALSE(fs::exists(folder_ / session::kDisplayOrigName));
  EXPECT_EQ(log_, (std::vector<std::string>{"桌面分辨率 1024×768 还回基准 1280×900"}));
}

TEST_F(RandrDisplayTest, AModeThatSomeoneElseSetIsLeftAlone) {
  session::DisplayFollow follow(folder_, *display_);
  ASSERT_TRUE(follow.apply_explicit_resolution(1024, 768));
  {
    session::DisplayRestoreGuard guard(follow, sink());
    ASSERT_TRUE(std::holds_alternative<session::FollowSwitched>(follow.follow_before_start()));
    ASSERT_TRUE(xrandr({"--output", "screen", "--mode", "800x600_z"}));
  }
  EXPECT_EQ(display_->current().value(), (PictureSize{800, 600}));
  EXPECT_TRUE(log_.empty());
}

TEST_F(RandrDisplayTest, TheStalledStreamExitPutsTheNativeModeBack) {
  const fs::path folder = folder_;
  display_.reset();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto display = RandrDisplayModes::open();
    if (!display) ::_exit(20);
    session::DisplayFollow follow(folder, *display.value());
    if (!follow.apply_explicit_resolution(800, 600)) ::_exit(21);
    session::DisplayRestoreGuard guard(follow, {});
    if (!std::holds_alternative<session::FollowSwitched>(follow.follow_before_start())) ::_exit(22);
    if (!fs::exists(folder / session::kDisplayOrigName)) ::_exit(23);
    std::exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  auto display = RandrDisplayModes::open();
  ASSERT_TRUE(display);
  EXPECT_EQ(display.value()->current().value(), kNative);
  EXPECT_FALSE(fs::exists(folder / session::kDisplayOrigName));
}

TEST_F(RandrDisplayTest, TheInputChannelsResolutionRequestsReachTheProcessFollow) {
  install_explicit_resolution_handler();
  const fs::path pick = support::agent_dir() / session::kDisplayPickName;
  const auto apply = input::process_input_context(nullptr).apply_resolution;
  const auto refused = apply(1366, 768);
  EXPECT_FALSE(refused.accepted);
  EXPECT_EQ(refused.message, "所选 1366×768 不在本机模式表里");
  const auto taken = apply(800, 600);
  EXPECT_TRUE(taken.accepted);
  EXPECT_EQ(taken.message, "控制端显式选择分辨率：800x600（下次连接开工前兑现）");
  EXPECT_EQ(read_text(pick), "800x600");
  fs::remove(pick);
  // Nothing changes before the next session.
  EXPECT_EQ(display_->current().value(), kNative);
}

TEST(DisplayModesWithoutDisplay, EveryCallAnswersWhy) {
  const char* before = std::getenv("DISPLAY");
  const std::string saved = before ? before : "";
  ::setenv("DISPLAY", ":65000", 1);
  const auto modes = open_display_modes();
  ::setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_FALSE(modes->current());
  EXPECT_TRUE(modes->modes().empty());
  EXPECT_FALSE(modes->change({800, 600}));
}

}  // namespace
}  // namespace quenlo::display
