// Desk viewers under Xvfb with a stand-in viewer program: the ticket on its
// inherited descriptor, the window embedded into a GTK main window (as
// `xwininfo -tree` shows it), following the pane, Shape holes, hidden on a tab
// switch (and only the shown tab's viewer mapped, whatever moves the others
// get), the fullscreen message and the exit-fullscreen message back to the
// main window, the registry list and closing only the right process.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "child_process.h"
#include "desk/viewer_registry.h"
#include "host/desktop/viewer_messages.h"
#include "host/desktop/x11_window_id.h"
#include "tests/support/build_path.h"
#include "tests/support/temp_folder.h"
#include "x_view.h"

namespace corvix::desk {
namespace {

using namespace std::chrono_literals;
using corvix::testing::ChildProcess;
namespace fs = std::filesystem;

// Waits generously: the display answers slowly on a busy machine.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  return corvix::testing::eventually(condition, std::max<std::chrono::milliseconds>(limit, std::chrono::seconds(15)));
}

bool yes(const Result<bool>& answer) { return answer && answer.value(); }

std::string read_all(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ViewerWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    dir_ = temp_.path();
    ASSERT_FALSE(dir_.empty());
    ::setenv("FAKE_VIEWER_OUT", (dir_ / "out").c_str(), 1);
    main_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_default_size(main_, 900, 700);
    gtk_widget_show(GTK_WIDGET(main_));
    pump();
    main_xid_ = host::x11_window_id(main_).value_or(0);
    host::watch_viewer_messages(main_, [this](std::uint32_t message) { messages_.push_back(message); });
    registry_ = std::make_shared<ViewerRegistry>(zembrik::testing::build_path(FAKE_VIEWER));
    registry_->set_main_window(main_xid_);
  }
  void TearDown() override {
    registry_->end_viewer("dev:d1");
    registry_->end_viewer("dev:d2");
    registry_.reset();
    gtk_widget_destroy(GTK_WIDGET(main_));
    pump();
  }
  void pump() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  OpenControl open(const std::string& room) {
    return {" d1 ", room, "127.0.0.1:9", std::nullopt, "s3cret-ticket", "", 2, std::nullopt, DeskRect{10, 20, 300, 200}};
  }
  platform::WindowId window(const std::string& key = "dev:d1") {
    std::optional<platform::WindowId> found;
    std::string last;
    EXPECT_TRUE(eventually([&] {
      const auto w = registry_->lookup_window(key);
      if (w) found = w.value();
      else last = w.error();
      return w.ok();
    }, 20s)) << last << "\n" << xwininfo_tree();
    return found.value_or(0);
  }
  std::string xwininfo_tree() {
    char id[32];
    std::snprintf(id, sizeof id, "0x%x", main_xid_);
    ChildProcess tool("/usr/bin/xwininfo", {"-tree", "-id", id});
    tool.wait_for([](const std::string&) { return false; }, 10s);  // to the end of its output
    tool.wait_exit(10s);
    std::string out;
    for (const auto& line : tool.lines()) out += line + "\n";
    return out;
  }

  zembrik::testing::TempFolder temp_;
  fs::path dir_;
  GtkWindow* main_ = nullptr;
  std::uint32_t main_xid_ = 0;
  std::vector<std::uint32_t> messages_;
  std::shared_ptr<ViewerRegistry> registry_;
  corvix::testing::XView x_{nullptr};
};

TEST_F(ViewerWindows, EmbeddedFollowsThePaneGetsHolesHidesAndTalksToTheMainWindow) {
  ASSERT_TRUE(registry_->open_control(open("r1")));
  const platform::WindowId viewer = window();
  ASSERT_NE(viewer, 0u);
  ASSERT_TRUE(std::in_range<xcb_window_t>(viewer));
  const auto xid = static_cast<xcb_window_t>(viewer);
  char id[32];
  std::snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(viewer));
  EXPECT_NE(xwininfo_tree().find(id), std::string::npos) << xwininfo_tree() << main_xid_;
  const auto children = x_.children(main_xid_);
  EXPECT_NE(std::find(children.begin(), children.end(), viewer), children.end());
  // The ticket came through its descriptor, not the command line.
  ASSERT_TRUE(eventually([&] { return read_all(dir_ / "out").find("ticket s3cret-ticket\n") != std::string::npos; }));
  const auto list = registry_->list();
  ASSERT_TRUE(list);
  ASSERT_EQ(list.value().size(), 1u);
  const ViewerListEntry& entry = list.value()[0];
  EXPECT_EQ(entry.key, "dev:d1");
  EXPECT_TRUE(entry.alive);
  EXPECT_EQ(entry.hwnd, viewer);
  EXPECT_TRUE(entry.firstPresent);
  EXPECT_TRUE(entry.unencrypted);
  EXPECT_EQ(entry.unsendableKey, "ä");
  EXPECT_TRUE(entry.interrupted);
  std::ifstream cmdline("/proc/" + std::to_string(entry.pid) + "/cmdline");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(cmdline)), {}).find("s3cret"), std::string::npos);

  ASSERT_TRUE(registry_->set_bounds("dev:d1", {40, 50, 0, -5}));
  EXPECT_TRUE(eventually([&] { return x_.geometry(xid) == std::array<int, 4>{40, 50, 1, 1}; }));
  ASSERT_TRUE(registry_->set_bounds("dev:d1", {40, 50, 320, 240}));
  EXPECT_TRUE(eventually([&] { return x_.geometry(xid) == std::array<int, 4>{40, 50, 320, 240}; }));

  ASSERT_TRUE(registry_->set_holes("dev:d1", {40, 50, 320, 240}, {{140, 150, 50, 40}, {0, 0, 5, 5}}));
  // The cut travels on the registry's own display connection: looked for until it lands.
  EXPECT_TRUE(eventually([&] {
    const auto shape = x_.shape(xid);
    return shape && shape->size() > 1;
  }));
  ASSERT_TRUE(registry_->set_holes("dev:d1", {40, 50, 320, 240}, {}));
  EXPECT_TRUE(eventually([&] { return !x_.shape(xid); }));

  ASSERT_TRUE(registry_->set_visible("dev:d1", false));
  EXPECT_TRUE(eventually([&] { return !x_.viewable(xid); }));
  ASSERT_TRUE(registry_->set_visible("dev:d1", true));
  EXPECT_TRUE(eventually([&] { return x_.viewable(xid); }));

  // Fullscreen on: the stand-in answers as the viewer does on Esc.
  EXPECT_EQ(yes(registry_->set_fullscreen("dev:d1", true)), true);
  EXPECT_TRUE(eventually([&] {
    pump();
    return !messages_.empty();
  }, 10s));
  EXPECT_EQ(messages_, std::vector<std::uint32_t>{kMessageExitFullscreen});
  EXPECT_EQ(yes(registry_->system_action("dev:d1", 3)), true);
  EXPECT_TRUE(eventually([&] { return read_all(dir_ / "out").find("message 32772 3\n") != std::string::npos; }));
  EXPECT_NE(read_all(dir_ / "out").find("message 32770 1\n"), std::string::npos);
}

// Two desk tabs: the hidden one's viewer stays unmapped through its pane's
// moves (a hidden tab keeps its layout), also when it was hidden before its
// window existed; showing a tab puts its viewer over its pane, above the other.
TEST_F(ViewerWindows, OnlyTheShownTabsViewerIsMapped) {
  ASSERT_TRUE(registry_->open_control(open("r1")));
  const auto first = static_cast<xcb_window_t>(window());
  const fs::path flag = dir_ / "window-flag";
  ::setenv("FAKE_VIEWER_WINDOW_FLAG", flag.c_str(), 1);
  OpenControl second_tab = open("r2");
  second_tab.deviceId = "d2";
  const Status opened = registry_->open_control(second_tab);
  ::unsetenv("FAKE_VIEWER_WINDOW_FLAG");
  ASSERT_TRUE(opened);
  // Its tab is hidden before the viewer has a window: the wish is kept.
  EXPECT_FALSE(registry_->set_visible("dev:d2", false));
  EXPECT_FALSE(registry_->set_bounds("dev:d2", {0, 0, 900, 700}));
  std::ofstream(flag) << "1";
  const auto second = static_cast<xcb_window_t>(window("dev:d2"));
  ASSERT_TRUE(eventually([&] { return read_all(dir_ / "out").find("window\n") != std::string::npos; }));
  EXPECT_TRUE(eventually([&] { return !x_.viewable(second); })) << "the hidden tab's viewer mapped itself";
  EXPECT_TRUE(x_.viewable(first));

  // Moves of the hidden tab's pane, as a resize or fullscreen sends them.
  ASSERT_TRUE(registry_->set_bounds("dev:d2", {30, 40, 500, 400}));
  ASSERT_TRUE(registry_->set_holes("dev:d2", {30, 40, 500, 400}, {}));
  EXPECT_TRUE(eventually([&] { return x_.geometry(second) == std::array<int, 4>{30, 40, 500, 400}; }));
  EXPECT_FALSE(x_.viewable(second));

  // The other tab is shown: its viewer over its last pane, above the first; then back.
  ASSERT_TRUE(registry_->set_visible("dev:d1", false));
  ASSERT_TRUE(registry_->set_visible("dev:d2", true));
  ASSERT_TRUE(registry_->set_bounds("dev:d1", {60, 70, 320, 240}));
  EXPECT_TRUE(eventually([&] { return x_.viewable(second) && !x_.viewable(first); }));
  const auto stacked = x_.children(main_xid_);
  EXPECT_LT(std::find(stacked.begin(), stacked.end(), first), std::find(stacked.begin(), stacked.end(), second));
  EXPECT_FALSE(x_.viewable(first));
  ASSERT_TRUE(registry_->set_visible("dev:d2", false));
  ASSERT_TRUE(registry_->set_visible("dev:d1", true));
  EXPECT_TRUE(eventually([&] {
    return x_.viewable(first) && !x_.viewable(second) && x_.geometry(first) == std::array<int, 4>{60, 70, 320, 240};
  }));
  const auto restacked = x_.children(main_xid_);
  EXPECT_GT(std::find(restacked.begin(), restacked.end(), first), std::find(restacked.begin(), restacked.end(), second));
}

TEST_F(ViewerWindows, ErrorsBeforeAndAfterAViewer) {
  const auto none = registry_->lookup_window("dev:d1");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "没有这台设备的观看器在跑（键 dev:d1）");
  EXPECT_EQ(registry_->system_action("dev:d1", 7).error(), "未知的安卓动作号：7（只认 1..6）");
  EXPECT_EQ(registry_->system_action("dev:d1", 3).error(), "没有这台设备的观看器在跑（键 dev:d1）");
  EXPECT_FALSE(registry_->end_viewer("dev:d1"));
  const Status refused =
      registry_->open_control({"d", "r", "", std::nullopt, "", "", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "缺少中继地址（relay）");
  ASSERT_TRUE(registry_->list());
  EXPECT_TRUE(registry_->list().value().empty());
}

TEST_F(ViewerWindows, SameRoomKeepsTheViewerNewRoomReplacesItAndCloseEndsOnlyItsOwn) {
  ASSERT_TRUE(registry_->open_control(open("r1")));
  window();
  const auto first = registry_->list().value().at(0).pid;
  ASSERT_TRUE(registry_->open_control(open("r1")));
  EXPECT_EQ(registry_->list().value().at(0).pid, first);
  ASSERT_TRUE(registry_->open_control(open("r2")));
  const auto second = registry_->list().value().at(0).pid;
  EXPECT_NE(second, first);
  EXPECT_TRUE(eventually([&] { return ::kill(static_cast<int>(first), 0) != 0; }, 10s));
  window();
  // A process of the test's own stands beside the viewer: closing ends the viewer only.
  ChildProcess bystander("/bin/sleep", {"600"});
  EXPECT_TRUE(registry_->end_viewer("dev:d1"));
  EXPECT_FALSE(registry_->end_viewer("dev:d1"));
  EXPECT_TRUE(eventually([&] { return ::kill(static_cast<int>(second), 0) != 0; }, 10s));
  EXPECT_EQ(::kill(static_cast<int>(bystander.pid()), 0), 0);
}

TEST_F(ViewerWindows, AViewerThatEndsLeavesTheRegistry) {
  ASSERT_TRUE(registry_->open_control(open("r1")));
  window();
  const auto pid = registry_->list().value().at(0).pid;
  ::kill(static_cast<int>(pid), SIGKILL);
  EXPECT_TRUE(eventually([&] { return registry_->list().value().empty(); }, 10s));
  EXPECT_FALSE(registry_->end_viewer("dev:d1"));
}

}  // namespace
}  // namespace corvix::desk
