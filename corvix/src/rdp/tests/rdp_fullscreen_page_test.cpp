// The RDP pane's fullscreen mode in the desktop program's own window, with the
// built-in front end and every command: the connect button takes the tab
// fullscreen and connects to FreeRDP's shadow server (with-rdp-shadow.sh);
// the toolbar window opens above the covered main window, its commands reach
// the main window and the main window's state reaches it, and it closes when
// fullscreen ends.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/assets.h"
#include "bridge/dispatcher.h"
#include "command_tables/all_commands.h"
#include "host/desktop/desktop_program.h"
#include "host/desktop/x11_window_id.h"
#include "main_loop.h"
#include "pumped_call.h"
#include "store_fixture.h"
#include "web_view_js.h"
#include "x_view.h"

namespace corvix::rdp {
namespace {

using namespace std::chrono_literals;
using bridge::Json;
using testing::pump_until;
using testing::run_js;
using testing::wait_ready;
using testing::XView;
namespace fs = std::filesystem;

constexpr const char* kTab = "rdp.1";
constexpr const char* kHud = "rdp-hud-rdp_1";  // the dot is not kept in a label

class RdpFullscreenPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* port = std::getenv("ZEMBRIK_RDP_SHADOW_PORT");
    ASSERT_TRUE(port) << "run under with-rdp-shadow.sh";
    const fs::path runtime = home_.root() / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    env_.set("XDG_RUNTIME_DIR", runtime.string());
    env_.set("HOME", home_.root().string());

    // One RDP tab, active, in English.
    const auto stored = testing::pumped_call(dispatcher_, "store_get", Json::object());
    ASSERT_EQ(stored.outcome, bridge::Outcome::ok) << stored.json;
    Json state = Json::parse(stored.json);
    state["tabs"] = Json::array({{{"id", kTab}, {"name", "office"}, {"shellType", "rdp"}, {"cwd", ""},
                                  {"neverClose", false}, {"rdpHost", "127.0.0.1"}, {"rdpPort", std::stoi(port)},
                                  {"rdpResolution", "window"}}});
    state["closedTabs"] = Json::array();
    state["activeTabId"] = kTab;
    state["language"] = "en-US";
    const auto set = testing::pumped_call(dispatcher_, "store_set", {{"state", state}});
    ASSERT_EQ(set.outcome, bridge::Outcome::ok) << set.json;

    auto program = host::DesktopProgram::open(app_, [this](bridge::Call call) { record_and_dispatch(std::move(call)); },
                                              bridge::builtin_assets());
    ASSERT_TRUE(program) << program.error();
    program_ = std::move(program).value();
  }
  void TearDown() override {
    program_.reset();
    testing::pump_for(100ms);
  }

  void record_and_dispatch(bridge::Call call) {
    if (call.command.starts_with("rdp_") || call.command == "window_set_fullscreen") {
      std::lock_guard lock(mutex_);
      const Json* args = std::get_if<Json>(&call.payload);
      calls_.push_back(call.command + " " + (args ? args->dump() : ""));
    }
    dispatcher_.dispatch(std::move(call));
  }
  std::size_t count_of(const std::string& call) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), call));
  }
  std::string calls() {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& c : calls_) all += c + "\n";
    return all;
  }

  host::DesktopHost& host() { return program_->host(); }
  std::optional<xcb_window_t> xid(const char* label) {
    GtkWindow* window = host().window(label);
    if (!window || !gtk_widget_get_realized(GTK_WIDGET(window))) return std::nullopt;
    return host::x11_window_id(window);
  }
  // The label of the toolbar's second button, which follows the main window's state.
  std::string hud_button() {
    return run_js(host().view(kHud), "return document.querySelectorAll('.rdp-hud-bar button')[1]?.textContent ?? null");
  }
  std::optional<xcb_window_t> client_in(const XView& x, xcb_window_t main) {
    for (const xcb_window_t child : x.children(main))
      if (x.title(child).starts_with(std::string("ZembrikShell-RDP-") + kTab)) return child;
    return std::nullopt;
  }

  testing::TempDataHome home_;
  testing::ScopedEnv env_;
  App app_;
  bridge::Dispatcher dispatcher_{app_, all_commands()};
  std::unique_ptr<host::DesktopProgram> program_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

TEST_F(RdpFullscreenPageTest, TheToolbarWindowFloatsOverTheCoveredWindowAndEndsWithFullscreen) {
  WebKitWebView* page = host().view("main");
  const std::string tab_item = std::string("document.querySelector('.tab-bar .tab-item[data-tab-id=\"") + kTab + "\"]')";
  ASSERT_TRUE(wait_ready(page, tab_item + " !== null", 60s));
  run_js(page, tab_item + ".click(); return 1");
  ASSERT_TRUE(wait_ready(page, "document.querySelector('.tab-slot:not([hidden]) button.rdp-connect') !== null", 30s))
      << run_js(page, "return document.body.innerText.slice(0, 1500)");
  const auto main = xid("main");
  ASSERT_TRUE(main);
  XView x(nullptr);
  ASSERT_TRUE(x.ok());
  ASSERT_TRUE(pump_until([&] { return x.viewable(*main); }));
  testing::pump_for(300ms);  // the frame settles
  const auto windowed = x.screen_rect(*main);
  const std::array<int, 4> whole{0, 0, x.screen()->width_in_pixels, x.screen()->height_in_pixels};

  // Connect: fullscreen first, then the session.
  run_js(page, "document.querySelector('.tab-slot:not([hidden]) button.rdp-connect').click(); return 1");
  ASSERT_TRUE(pump_until([&] { return host().view(kHud) != nullptr; }, 20s)) << calls();
  EXPECT_TRUE(pump_until([&] { return x.has_state(*main, "_NET_WM_STATE_FULLSCREEN"); }, 10s));
  EXPECT_TRUE(pump_until([&] { return count_of(R"(rdp_fullscreen_cover {"enable":true})") == 1; }, 10s)) << calls();
  EXPECT_TRUE(pump_until([&] { return x.screen_rect(*main) == whole; }, 10s));

  // A top-level window of its own at the top centre, kept above the main window.
  ASSERT_TRUE(wait_ready(host().view(kHud), "document.querySelector('.rdp-hud-bar') !== null", 30s));
  const auto hud = xid(kHud);
  ASSERT_TRUE(hud);
  EXPECT_NE(*hud, *main);
  EXPECT_TRUE(pump_until([&] { return x.viewable(*hud) && x.has_state(*hud, "_NET_WM_STATE_ABOVE"); }, 10s));
  EXPECT_TRUE(x.has_state(*hud, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(pump_until([&] {
    return x.screen_rect(*hud) == std::array<int, 4>{(whole[2] - 420) / 2, 0, 420, 44};
  }, 10s)) << x.screen_rect(*hud)[0] << "," << x.screen_rect(*hud)[1] << " " << x.screen_rect(*hud)[2] << "x"
            << x.screen_rect(*hud)[3];
  const auto above_main = [&] {
    const auto order = x.stacking();
    const auto m = std::find(order.begin(), order.end(), *main), h = std::find(order.begin(), order.end(), *hud);
    return m != order.end() && h != order.end() && h > m;
  };
  EXPECT_TRUE(pump_until(above_main, 10s)) << "the toolbar lies below the fullscreen main window";
  const std::string host_label = std::string("127.0.0.1:") + std::getenv("ZEMBRIK_RDP_SHADOW_PORT");
  EXPECT_EQ(run_js(host().view(kHud), "return document.querySelector('.rdp-host-chip').textContent"),
            Json(host_label).dump());
  EXPECT_EQ(hud_button(), "\"Exit fullscreen\"");

  // The session starts once fullscreen, its client over the whole screen and
  // the toolbar still above it.
  ASSERT_TRUE(pump_until([&] { return run_js(page, "return document.querySelector('.rdp-state-card') === null") == "true"; }, 60s))
      << run_js(page, "return document.querySelector('.rdp-state-card')?.textContent") << calls();
  std::optional<xcb_window_t> client;
  EXPECT_TRUE(pump_until([&] { return (client = client_in(x, *main)) && x.screen_rect(*client) == whole; }, 20s)) << calls();
  EXPECT_TRUE(above_main());
  EXPECT_TRUE(x.viewable(*hud));

  // Escape on the toolbar leaves fullscreen and keeps the toolbar, which hears of it.
  run_js(host().view(kHud), "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); return 1");
  EXPECT_TRUE(pump_until([&] { return !x.has_state(*main, "_NET_WM_STATE_FULLSCREEN"); }, 10s));
  EXPECT_TRUE(pump_until([&] { return hud_button() == "\"Hide toolbar\""; }, 10s)) << hud_button();
  EXPECT_TRUE(pump_until([&] { return count_of(R"(rdp_fullscreen_cover {"enable":false})") == 1; }, 10s)) << calls();
  EXPECT_TRUE(pump_until([&] { return x.screen_rect(*main) == windowed; }, 10s));
  EXPECT_EQ(xid(kHud), hud);

  // The header's button goes fullscreen again with the same toolbar.
  run_js(page, "document.querySelector('.rdp-fullscreen-button').click(); return 1");
  EXPECT_TRUE(pump_until([&] { return x.has_state(*main, "_NET_WM_STATE_FULLSCREEN") && hud_button() == "\"Exit fullscreen\""; }, 10s))
      << hud_button();
  EXPECT_EQ(xid(kHud), hud);

  // Its exit button ends fullscreen, and the toolbar closes with it.
  run_js(host().view(kHud), "document.querySelectorAll('.rdp-hud-bar button')[1].click(); return 1");
  EXPECT_TRUE(pump_until([&] { return host().view(kHud) == nullptr; }, 10s));
  EXPECT_TRUE(pump_until([&] { return !x.has_state(*main, "_NET_WM_STATE_FULLSCREEN") && x.screen_rect(*main) == windowed; }, 10s));
  EXPECT_TRUE(pump_until([&] { return count_of(R"(rdp_fullscreen_cover {"enable":false})") == 2; }, 10s)) << calls();
  EXPECT_TRUE(pump_until([&] { return !x.viewable(*hud); }, 5s));
  // The session lives on in the windowed tab.
  EXPECT_TRUE(client_in(x, *main));
}

// With a live session in the windowed tab, every overlay of the page (App
// Settings, Help, the command palette) is cut out of the remote picture while
// it is open, and the picture is whole again once it closes.
TEST_F(RdpFullscreenPageTest, EveryOverlayOfThePageCutsItsHoleInTheRemotePicture) {
  WebKitWebView* page = host().view("main");
  const std::string tab_item = std::string("document.querySelector('.tab-bar .tab-item[data-tab-id=\"") + kTab + "\"]')";
  ASSERT_TRUE(wait_ready(page, tab_item + " !== null", 60s));
  run_js(page, tab_item + ".click(); return 1");
  ASSERT_TRUE(wait_ready(page, "document.querySelector('.tab-slot:not([hidden]) button.rdp-connect') !== null", 30s));
  const auto main = xid("main");
  ASSERT_TRUE(main);
  XView x(nullptr);
  ASSERT_TRUE(x.ok());
  ASSERT_TRUE(pump_until([&] { return x.viewable(*main); }));

  // Connect (by way of fullscreen), then back to the windowed tab.
  run_js(page, "document.querySelector('.tab-slot:not([hidden]) button.rdp-connect').click(); return 1");
  ASSERT_TRUE(pump_until([&] { return run_js(page, "return document.querySelector('.rdp-state-card') === null") == "true"; }, 60s))
      << calls();
  ASSERT_TRUE(pump_until([&] { return host().view(kHud) != nullptr; }, 20s)) << calls();
  ASSERT_TRUE(wait_ready(host().view(kHud), "document.querySelector('.rdp-hud-bar') !== null", 30s));
  run_js(host().view(kHud), "document.querySelectorAll('.rdp-hud-bar button')[1].click(); return 1");
  ASSERT_TRUE(pump_until([&] { return !x.has_state(*main, "_NET_WM_STATE_FULLSCREEN") && host().view(kHud) == nullptr; }, 10s));
  std::optional<xcb_window_t> client;
  ASSERT_TRUE(pump_until([&] { return (client = client_in(x, *main)) && x.viewable(*client); }, 20s)) << calls();
  ASSERT_TRUE(pump_until([&] { return run_js(page, "return document.querySelector('[data-action=\"settings\"]') !== null") == "true"; }, 10s));
  EXPECT_TRUE(pump_until([&] { return !x.shape(*client); }, 5s));

  struct Overlay { const char* action; const char* box; const char* close; };
  for (const Overlay& o : {
           Overlay{"settings", ".dialog.app-settings", "document.querySelector('.app-settings .panel-close').click()"},
           {"help", ".dialog.help-panel", "document.querySelector('.help-panel .panel-close').click()"},
           {"palette", ".palette",
            "const o = document.querySelector('.palette-overlay'); o.dispatchEvent(new MouseEvent('mousedown', {bubbles: true}))"},
       }) {
    SCOPED_TRACE(o.action);
    run_js(page, std::string("document.querySelector('[data-action=\"") + o.action + "\"]').click(); return 1");
    ASSERT_TRUE(wait_ready(page, std::string("document.querySelector('") + o.box + "') !== null", 10s));
    // The box's middle, in the client window's own coordinates.
    const Json box = Json::parse(run_js(page, std::string("const r = document.querySelector('") + o.box +
                                                 "').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]"));
    const auto placed = x.geometry(*client);
    ASSERT_TRUE(placed);
    const auto& at = *placed;
    const int px = static_cast<int>(box[0].get<double>()) - at[0];
    const int py = static_cast<int>(box[1].get<double>()) - at[1];
    ASSERT_TRUE(px >= 0 && py >= 0 && px < at[2] && py < at[3]) << "the box lies outside the remote picture";
    std::optional<std::vector<xcb_rectangle_t>> shape;
    const auto covers = [&](int cx, int cy) {
      for (const auto& r : *shape)
        if (cx >= r.x && cx < r.x + r.width && cy >= r.y && cy < r.y + r.height) return true;
      return false;
    };
    EXPECT_TRUE(pump_until([&] { return (shape = x.shape(*client)).has_value() && !covers(px, py); }, 5s))
        << "the remote picture covers the " << o.action << " overlay\n" << calls();
    run_js(page, std::string(o.close) + "; return 1");
    EXPECT_TRUE(pump_until([&] { return !x.shape(*client); }, 5s)) << "the hole stayed after the overlay closed";
  }
}

}  // namespace
}  // namespace corvix::rdp
