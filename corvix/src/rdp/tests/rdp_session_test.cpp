// A real RDP tab: xfreerdp against FreeRDP's shadow server (with-rdp-shadow.sh
// shares a second Xvfb screen), embedded into the desktop program's main
// window and driven through the RDP commands of the dispatcher, as the RDP
// pane drives it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "bridge/dispatcher.h"
#include "bridge/registry.h"
#include "core/event_names.h"
#include "host/desktop/desktop_program.h"
#include "host/desktop/x11_window_id.h"
#include "main_loop.h"
#include "pumped_call.h"
#include "rdp/commands.h"
#include "store_fixture.h"
#include "tests/support/build_path.h"
#include "x_view.h"

extern char** environ;

namespace corvix::rdp {
namespace {

using namespace std::chrono_literals;
using bridge::Json;
using testing::pump_until;
using testing::XView;
namespace fs = std::filesystem;

class BlankPage : public bridge::Assets {
 public:
  const bridge::Asset* find(std::string_view path) const override { return path == "/" ? &page_ : nullptr; }

 private:
  bridge::Asset page_{"/", "text/html; charset=utf-8", "<!doctype html><title>rdp test</title><body></body>"};
};

// A filled window on the server's screen: the picture the tab must show.
xcb_window_t paint(const XView& server, std::uint32_t rgb, int x, int y, int w, int h) {
  xcb_connection_t* c = server.get();
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t values[] = {rgb, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, server.screen()->root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, server.screen()->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, window);
  xcb_flush(c);
  return window;
}

// The cover's summary, its fields in order; a client area reads "(x,y) WxH".
std::vector<std::pair<std::string, std::string>> summary_fields(const std::string& summary) {
  static const std::regex field(R"((\w+)=(\([^)]*\) \d+x\d+|\S+))");
  std::vector<std::pair<std::string, std::string>> fields;
  for (auto it = std::sregex_iterator(summary.begin(), summary.end(), field); it != std::sregex_iterator(); ++it)
    fields.emplace_back((*it)[1], (*it)[2]);
  return fields;
}

using XcbFocus = platform::XcbReply<xcb_get_input_focus_reply_t>;

int run_tool(std::vector<std::string> command) {
  command.insert(command.begin(), {"timeout", "20"});
  std::vector<char*> argv;
  for (auto& part : command) argv.push_back(part.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "timeout", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RdpSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* port = std::getenv("ZEMBRIK_RDP_SHADOW_PORT");
    ASSERT_TRUE(port && std::getenv("ZEMBRIK_RDP_SERVER_DISPLAY")) << "run under with-rdp-shadow.sh";
    port_ = std::stoi(port);
    runtime_ = home_.root() / "run";
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    env_.set("XDG_RUNTIME_DIR", runtime_.string());
    env_.set("HOME", home_.root().string());
    events_ = app_.events().subscribe([this](const std::string& envelope) {
      const Json event = Json::parse(envelope);
      std::lock_guard lock(mutex_);
      if (event.at("event") == events::kRdpExit) exits_.push_back(event.at("payload").at("tabId").get<std::string>());
    });
  }
  void TearDown() override { app_.events().unsubscribe(events_); }

  bridge::Answer call(const std::string& name, Json args, std::chrono::milliseconds limit = 10s) {
    return testing::pumped_call(dispatcher_, name, std::move(args), limit);
  }

  std::optional<xcb_window_t> client_in(const XView& x, xcb_window_t main) {
    for (const xcb_window_t child : x.children(main))
      if (x.title(child).starts_with("ZembrikShell-RDP-rdp1")) return child;
    return std::nullopt;
  }

  std::size_t exits() {
    std::lock_guard lock(mutex_);
    return exits_.size();
  }

  testing::TempDataHome home_;
  testing::ScopedEnv env_;
  fs::path runtime_;
  int port_ = 0;
  App app_;
  const bridge::CommandTable* tables_[1] = {&commands()};
  bridge::CommandRegistry registry_{tables_};
  bridge::Dispatcher dispatcher_{app_, registry_};
  BlankPage assets_;
  std::uint64_t events_ = 0;
  std::mutex mutex_;
  std::vector<std::string> exits_;
};

TEST_F(RdpSessionTest, TheRemoteScreenLivesInTheTabAndItsEndIsReported) {
  XView server(std::getenv("ZEMBRIK_RDP_SERVER_DISPLAY"));
  ASSERT_TRUE(server.ok());
  paint(server, 0xD02020, 0, 0, 1024, 768);
  paint(server, 0x2040E0, 384, 256, 256, 256);

  auto program = host::DesktopProgram::open(app_, [this](bridge::Call c) { dispatcher_.dispatch(std::move(c)); },
                                            assets_);
  ASSERT_TRUE(program) << program.error();
  GtkWindow* window = program.value()->host().window("main");
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }, 15s));
  const auto main = host::x11_window_id(window);
  ASSERT_TRUE(main);
  XView x(nullptr);
  ASSERT_TRUE(x.ok());

  const Json config = {{"id", "rdp1"}, {"name", "RDP"}, {"shellType", "rdp"}, {"rdpHost", "127.0.0.1"}, {"rdpPort", port_}, {"rdpResolution", "window"}};
  const auto started = call("rdp_start", {{"tabId", "rdp1"}, {"config", config}, {"x", 20}, {"y", 60}, {"w", 640}, {"h", 480}}, 60s);
  ASSERT_EQ(started.outcome, bridge::Outcome::ok) << started.json;
  EXPECT_EQ(started.json, "null");

  // A child of the main window over the pane.
  const auto client = client_in(x, *main);
  ASSERT_TRUE(client) << "no client window among the main window's children";
  // The client sizes its window to the remote desktop once connected; it is put back.
  EXPECT_TRUE(pump_until([&] { return x.geometry(*client) == std::array<int, 4>{20, 60, 640, 480}; }, 6s))
      << "the window is not over the pane";
  EXPECT_TRUE(x.viewable(*client));

  // It follows the pane.
  ASSERT_EQ(call("rdp_set_bounds", {{"tabId", "rdp1"}, {"x", 40}, {"y", 80}, {"w", 512}, {"h", 384}}).outcome,
            bridge::Outcome::ok);
  EXPECT_TRUE(pump_until([&] { return x.geometry(*client) == std::array<int, 4>{40, 80, 512, 384}; }, 5s))
      << "the window did not follow the bounds";

  // The tab's debug log (on by default) names the window in the bounds lines.
  {
    const std::string client_id = "0x" + [&] {
      char text[16];
      std::snprintf(text, sizeof text, "%x", *client);
      return std::string(text);
    }();
    const fs::path log = home_.root() / "com.zembrik.corvix" / "rdp-debug-rdp1.log";
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("] [host] set_bounds req x=40 y=80 w=512 h=384 hwnd=" + client_id + " visible=true\n"), std::string::npos)
        << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
    EXPECT_NE(text.find("] [host] set_bounds done (SetWindowPos returned) w=512 h=384\n"), std::string::npos);
  }

  // The remote picture, scaled into the pane: mostly red with the blue square.
  const auto origin = x.on_root(*client);
  const auto showing = [&] {
    return x.share_of(0xD02020, origin[0], origin[1], 512, 384) > 0.5 &&
           x.share_of(0x2040E0, origin[0], origin[1], 512, 384) > 0.05;
  };
  EXPECT_TRUE(pump_until(showing, 20s)) << "red " << x.share_of(0xD02020, origin[0], origin[1], 512, 384) << ", blue "
                                        << x.share_of(0x2040E0, origin[0], origin[1], 512, 384);
  const fs::path shots = fs::path(zembrik::testing::build_path(CORVIX_SCREENSHOT_DIR)) / "rdp";
  fs::create_directories(shots);
  EXPECT_EQ(run_tool({"import", "-window", "root", "-crop", "512x384+" + std::to_string(origin[0]) + "+" +
                                                         std::to_string(origin[1]),
                      (shots / "rdp-tab.png").string()}),
            0);

  // A dialog over the pane cuts a hole; an empty list closes it again.
  ASSERT_EQ(call("rdp_set_overlay_holes", {{"tabId", "rdp1"}, {"holes", Json::array({Json::array({140, 180, 100, 50})})}}).outcome,
            bridge::Outcome::ok);
  // The cut travels on the program's own connection: wait for the server to apply it.
  std::optional<std::vector<xcb_rectangle_t>> shape;
  ASSERT_TRUE(pump_until([&] { return (shape = x.shape(*client)).has_value(); }, 5s))
      << "no Shape region after rdp_set_overlay_holes";
  const auto covers = [&](int px, int py) {
    for (const auto& r : *shape)
      if (px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height) return true;
    return false;
  };
  EXPECT_FALSE(covers(100 + 50, 100 + 25));  // the hole, in window coordinates
  EXPECT_TRUE(covers(10, 10));
  EXPECT_TRUE(covers(500, 370));
  ASSERT_EQ(call("rdp_set_overlay_holes", {{"tabId", "rdp1"}, {"holes", Json::array()}}).outcome, bridge::Outcome::ok);
  EXPECT_TRUE(pump_until([&] { return !x.shape(*client); }, 5s));

  // Keys typed into the page while the focus was elsewhere: the heal gives the
  // client window the focus back and replays them, and they reach the remote
  // desktop, here a window on the server's screen that holds its focus.
  {
    xcb_connection_t* remote = server.get();
    const xcb_window_t typed_into = paint(server, 0x20A040, 0, 0, 64, 64);
    const std::uint32_t mask[] = {XCB_EVENT_MASK_KEY_PRESS};
    xcb_change_window_attributes(remote, typed_into, XCB_CW_EVENT_MASK, mask);
    xcb_set_input_focus(remote, XCB_INPUT_FOCUS_POINTER_ROOT, typed_into, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(remote, xcb_get_input_focus(remote), nullptr));
    // The display may take the heal's query before this request of another
    // connection: the heal starts once the display tells the focus moved.
    xcb_set_input_focus(x.get(), XCB_INPUT_FOCUS_POINTER_ROOT, *main, XCB_CURRENT_TIME);
    xcb_flush(x.get());
    const auto focused = [&] {
      XcbFocus focus(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
      return focus ? std::optional<xcb_window_t>(focus->focus) : std::nullopt;
    };
    ASSERT_TRUE(pump_until([&] { return focused() == *main; }, 5s)) << "the main window did not take the focus";
    ASSERT_EQ(call("rdp_heal_typing", {{"tabId", "rdp1"}, {"codes", {"KeyA", "ShiftLeft", "Digit1"}}}).outcome,
              bridge::Outcome::ok);
    std::vector<int> pressed;
    EXPECT_TRUE(pump_until([&] {
      while (xcb_generic_event_t* event = xcb_poll_for_event(remote)) {
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
          pressed.push_back(reinterpret_cast<xcb_key_press_event_t*>(event)->detail);
        std::free(event);
      }
      return std::count(pressed.begin(), pressed.end(), 10) > 0;
    }, 20s)) << "the replayed keys did not reach the remote desktop";
    // a, then 1; the modifier is not replayed (the client may sync lock keys on focus).
    std::erase_if(pressed, [](int code) { return code == 66 || code == 77 || code == 78; });
    EXPECT_EQ(pressed, (std::vector<int>{38, 10}));
    EXPECT_TRUE(pump_until([&] { return focused() == *client; }, 5s)) << "the client window did not get the focus back";
    xcb_destroy_window(remote, typed_into);
    xcb_flush(remote);
  }

  // A tab switch hides it; coming back shows it where the pane is.
  ASSERT_EQ(call("rdp_set_visible", {{"tabId", "rdp1"}, {"visible", false}}).outcome, bridge::Outcome::ok);
  EXPECT_TRUE(pump_until([&] { return !x.viewable(*client); }, 5s));
  ASSERT_EQ(call("rdp_set_bounds", {{"tabId", "rdp1"}, {"x", 30}, {"y", 70}, {"w", 600}, {"h", 400}}).outcome,
            bridge::Outcome::ok);
  EXPECT_FALSE(x.viewable(*client));
  ASSERT_EQ(call("rdp_set_visible", {{"tabId", "rdp1"}, {"visible", true}}).outcome, bridge::Outcome::ok);
  EXPECT_TRUE(pump_until([&] { return x.viewable(*client) && x.geometry(*client) == std::array<int, 4>{30, 70, 600, 400}; }, 5s));

  // Fullscreen: the main window covers the screen, and the client, put over
  // the whole window as the pane asks then, covers it too. Off gives the
  // window back as it was: at its bounds, or maximised.
  const std::array<int, 4> whole{0, 0, static_cast<int>(x.screen()->width_in_pixels),
                                 static_cast<int>(x.screen()->height_in_pixels)};
  const std::string monitor = "(0,0)-(" + std::to_string(whole[2]) + "," + std::to_string(whole[3]) + ")";
  const std::vector<std::string> field_names{"enable", "rect",     "monitor", "client", "over",    "fixed",
                                             "wasMax", "unmax",    "mark",    "bottomCovered", "before",
                                             "restored", "nudged", "redrawn", "work"};
  for (const bool maximised : {false, true}) {
    SCOPED_TRACE(maximised ? "from maximised" : "from its bounds");
    if (maximised) gtk_window_maximize(window);
    EXPECT_TRUE(pump_until([&] { return x.has_state(*main, "_NET_WM_STATE_MAXIMIZED_VERT") == maximised; }, 5s));
    pump_until([] { return false; }, 300ms);  // the frame settles
    const auto windowed = x.screen_rect(*main);

    const auto covered = call("rdp_fullscreen_cover", {{"enable", true}});
    ASSERT_EQ(covered.outcome, bridge::Outcome::ok) << covered.json;
    const std::string on = Json::parse(covered.json).get<std::string>();
    const auto on_fields = summary_fields(on);
    std::vector<std::string> names;
    for (const auto& [name, value] : on_fields) names.push_back(name);
    EXPECT_EQ(names, field_names) << on;
    const std::map<std::string, std::string> got(on_fields.begin(), on_fields.end());
    const std::map<std::string, std::string> wanted{
        {"enable", "true"}, {"monitor", monitor}, {"over", "true"}, {"mark", "ok"}, {"bottomCovered", "true"},
        {"wasMax", maximised ? "true" : "false"}, {"unmax", maximised ? "true" : "false"}, {"restored", "false"},
        {"client", "(0,0) " + std::to_string(whole[2]) + "x" + std::to_string(whole[3])}};
    for (const auto& [name, value] : wanted) EXPECT_EQ(got.at(name), value) << name << " in " << on;
    EXPECT_TRUE(x.has_state(*main, "_NET_WM_STATE_FULLSCREEN"));
    EXPECT_EQ(x.screen_rect(*main), whole);

    ASSERT_EQ(call("rdp_set_bounds", {{"tabId", "rdp1"}, {"x", 0}, {"y", 0}, {"w", whole[2]}, {"h", whole[3]}}).outcome,
              bridge::Outcome::ok);
    EXPECT_TRUE(pump_until([&] { return x.screen_rect(*client) == whole; }, 5s)) << "the client does not cover the screen";
    EXPECT_TRUE(pump_until([&] { return x.share_of(0xD02020, 0, whole[3] - 40, whole[2], 40) > 0.5; }, 20s))
        << "the remote picture does not reach the screen's bottom edge";
    if (!maximised) {
      EXPECT_EQ(run_tool({"import", "-window", "root", (shots / "rdp-fullscreen.png").string()}), 0);
    }

    const auto uncovered = call("rdp_fullscreen_cover", {{"enable", false}});
    ASSERT_EQ(uncovered.outcome, bridge::Outcome::ok) << uncovered.json;
    const std::string off = Json::parse(uncovered.json).get<std::string>();
    const auto off_fields = summary_fields(off);
    const std::map<std::string, std::string> after(off_fields.begin(), off_fields.end());
    EXPECT_EQ(off_fields.size(), field_names.size()) << off;
    for (const auto& [name, value] : std::map<std::string, std::string>{
             {"enable", "false"}, {"mark", "ok"}, {"restored", "true"}, {"redrawn", "true"}, {"over", "false"}})
      EXPECT_EQ(after.at(name), value) << name << " in " << off;
    EXPECT_TRUE(pump_until([&] {
      return !x.has_state(*main, "_NET_WM_STATE_FULLSCREEN") &&
             x.has_state(*main, "_NET_WM_STATE_MAXIMIZED_VERT") == maximised && x.screen_rect(*main) == windowed;
    }, 5s)) << "now " << x.screen_rect(*main)[0] << "," << x.screen_rect(*main)[1] << " " << x.screen_rect(*main)[2]
            << "x" << x.screen_rect(*main)[3] << " after " << off;
    if (maximised) gtk_window_unmaximize(window);
  }
  ASSERT_EQ(call("rdp_set_bounds", {{"tabId", "rdp1"}, {"x", 30}, {"y", 70}, {"w", 600}, {"h", 400}}).outcome,
            bridge::Outcome::ok);

  // The clipboard file relay runs with the session.
  EXPECT_TRUE(pump_until([&] { return fs::exists(home_.root() / "com.zembrik.corvix" / "clip-bridge.log"); }, 5s));

  // The server goes away: the client ends and the tab hears of it within the
  // watcher's period and the client's own noticing.
  ASSERT_EQ(::kill(std::stoi(std::getenv("ZEMBRIK_RDP_SHADOW_PID")), SIGTERM), 0);
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(pump_until([&] { return exits() == 1; }, 30s)) << "no rdp:exit";
  const auto took = std::chrono::steady_clock::now() - killed;
  EXPECT_LT(took, 15s);
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(exits_.front(), "rdp1");
  }
  EXPECT_FALSE(client_in(x, *main) && x.viewable(*client_in(x, *main)));
  // The last session ended: the relay stopped.
  EXPECT_TRUE(pump_until([&] {
    const std::string log_path = (home_.root() / "com.zembrik.corvix" / "clip-bridge.log").string();
    std::FILE* f = std::fopen(log_path.c_str(), "r");
    if (!f) return false;
    std::string text(8192, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    return text.find("[bridge] stopped") != std::string::npos;
  }, 5s));
  RecordProperty("rdp_exit_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

}  // namespace
}  // namespace corvix::rdp
