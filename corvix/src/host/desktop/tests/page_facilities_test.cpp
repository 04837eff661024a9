// The window's facilities as a page calls them, under a real window manager:
// file choosers answered through their widgets, window controls checked on
// the X server, extra windows, the clipboard and links to a stand-in browser.
#include "host/desktop/page_facilities.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/desktop/desktop_host.h"
#include "system/open_link.h"
#include "main_loop.h"
#include "store_fixture.h"
#include "test_page_assets.h"
#include "web_view_js.h"
// Last: the X11 headers define macros that clash with names above.
#include <gdk/gdkx.h>
#undef Status
#undef None

namespace corvix::host {
namespace {

using namespace std::chrono_literals;
using bridge::Json;
using testing::pump_for;
using testing::pump_until;
using testing::run_js;
using testing::wait_ready;
namespace fs = std::filesystem;

constexpr std::string_view kIndex =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>facilities</title>\n"
    "<script src=\"/page.js\"></script></head><body><h1>facilities</h1></body></html>\n";

constexpr std::string_view kScript =
    "window.heard = [];\n"
    "new BroadcastChannel('corvix').onmessage = (m) => window.heard.push(m.data);\n"
    "window.changes = 0;\n"
    "window.addEventListener('corvix-window-changed', () => window.changes++);\n"
    "window.facility = async (name, args) => {\n"
    "  const r = await fetch('/__host/' + name, { method: 'POST', body: JSON.stringify(args || {}),\n"
    "                                             headers: { 'Content-Type': 'application/json' } });\n"
    "  return [r.status, await r.json()];\n"
    "};\n"
    "window.pageReady = true;\n";

class PageAssets : public testing::TestPageAssets {
 public:
  PageAssets() : TestPageAssets(kIndex, kScript) {}
};

std::string facility(WebKitWebView* view, std::string_view name, const Json& args = Json::object()) {
  return run_js(view, "return await window.facility('" + std::string(name) + "', " + args.dump() + ")");
}

// Output of a short-lived X tool, run from an argument vector.
std::string tool_output(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  std::vector<std::string> full{"timeout", "10"};
  full.insert(full.end(), command.begin(), command.end());
  for (std::string& part : full) argv.push_back(part.data());
  argv.push_back(nullptr);
  char* out = nullptr;
  g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr, nullptr, nullptr);
  std::string text = out ? out : "";
  g_free(out);
  return text;
}

std::string xid_of(GtkWindow* window) {
  return std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))));
}

std::string net_wm_state(GtkWindow* window) { return tool_output({"xprop", "-id", xid_of(window), "_NET_WM_STATE"}); }

int xwininfo_value(GtkWindow* window, std::string_view field) {
  std::istringstream lines(tool_output({"xwininfo", "-id", xid_of(window)}));
  for (std::string line; std::getline(lines, line);)
    if (const auto at = line.find(field); at != std::string::npos) return std::atoi(line.c_str() + at + field.size());
  return -1;
}

// Left, right, top and bottom of the window manager's frame.
std::array<int, 4> frame_extents(GtkWindow* window) {
  std::array<int, 4> extents{};
  const std::string line = tool_output({"xprop", "-id", xid_of(window), "_NET_FRAME_EXTENTS"});
  const auto equals = line.find('=');
  if (equals != std::string::npos)
    std::sscanf(line.c_str() + equals + 1, "%d, %d, %d, %d", &extents[0], &extents[1], &extents[2], &extents[3]);
  return extents;
}

GtkFileChooser* open_chooser() {
  GtkFileChooser* found = nullptr;
  pump_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next)
      if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
        found = GTK_FILE_CHOOSER(item->data);
    g_list_free(windows);
    return found != nullptr;
  });
  return found;
}

class PageFacilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("GTK_USE_PORTAL", "0", 1);  // the chooser is then GTK's own, in this process
    auto created = DesktopHost::create(events_, assets_, [](bridge::Call call) {
      call.reply({bridge::Outcome::not_found, Json("no commands here").dump()});
    });
    ASSERT_TRUE(created) << created.error();
    host_ = std::move(created.value());
    const Status opened = host_->open_window("main");
    ASSERT_TRUE(opened) << opened.error();
    view_ = host_->view("main");
    ASSERT_TRUE(wait_ready(view_));
  }
  void TearDown() override {
    host_.reset();
    pump_for(100ms);
  }

  // Starts a dialog call in the page; its answer lands in window.answer.
  void start_dialog(std::string_view name, const Json& args) {
    run_js(view_, "window.answer = undefined; window.facility('" + std::string(name) + "', " + args.dump() +
                      ").then((a) => { window.answer = a; }); return true;");
  }
  std::string dialog_answer() {
    std::string answer;
    // A busy machine runs the script late: give it time rather than ask again.
    pump_until([&] { return (answer = run_js(view_, "return window.answer", 30s)) != "undefined"; }, 60s);
    return answer;
  }

  bridge::EventHub events_;
  PageAssets assets_;
  testing::TempDataHome data_;
  std::unique_ptr<DesktopHost> host_;
  WebKitWebView* view_ = nullptr;
};

TEST_F(PageFacilitiesTest, EachDialogAnswersTheChosenPathAndCancelAnswersNull) {
  const fs::path root = data_.root() / "选择";
  fs::create_directories(root / "folder");
  std::ofstream(root / "config.json") << "{}";

  struct Case {
    std::string_view operation;
    Json args;
    fs::path choose;  // empty: cancel
  };
  const std::vector<Case> cases{
      {"dialog_open_file", Json{{"filters", {{{"name", "JSON"}, {"extensions", {"json"}}}}}}, root / "config.json"},
      {"dialog_open_folder", Json::object(), root / "folder"},
      {"dialog_save_file", Json{{"defaultPath", (root / "export.json").string()}}, root / "export.json"},
      {"dialog_open_file", Json::object(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.choose.string());
    start_dialog(c.operation, c.args);
    GtkFileChooser* chooser = open_chooser();
    ASSERT_TRUE(chooser);
    if (c.choose.empty()) {
      gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
      EXPECT_EQ(dialog_answer(), "[200,null]");
      continue;
    }
    if (c.operation == "dialog_save_file") {
      char* name = gtk_file_chooser_get_current_name(chooser);  // the suggested name is offered
      EXPECT_STREQ(name, "export.json");
      g_free(name);
    } else if (c.operation == "dialog_open_folder") {
      gtk_file_chooser_set_current_folder(chooser, c.choose.c_str());
    } else {
      gtk_file_chooser_select_filename(chooser, c.choose.c_str());
    }
    EXPECT_TRUE(pump_until([&] {
      char* got = gtk_file_chooser_get_filename(chooser);
      const bool same = got && c.choose == got;
      g_free(got);
      return same;
    }));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(dialog_answer(), Json::array({200, c.choose.string()}).dump());
  }
}

TEST_F(PageFacilitiesTest, WindowControlsReachTheWindowManager) {
  GtkWindow* window = host_->window("main");
  ASSERT_TRUE(pump_until([&] { return tool_output({"xprop", "-root", "_NET_ACTIVE_WINDOW"}).find("0x") != std::string::npos; }));

  EXPECT_EQ(facility(view_, "window_toggle_maximize"), "[200,null]");
  EXPECT_TRUE(pump_until([&] { return net_wm_state(window).find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos; }))
      << net_wm_state(window);
  EXPECT_TRUE(pump_until([&] { return facility(view_, "window_is_maximized") == "[200,true]"; }));
  EXPECT_EQ(facility(view_, "window_toggle_maximize"), "[200,null]");
  EXPECT_TRUE(pump_until([&] { return facility(view_, "window_is_maximized") == "[200,false]"; }));
  EXPECT_EQ(net_wm_state(window).find("_NET_WM_STATE_MAXIMIZED"), std::string::npos);

  // The window manager may still be putting back the size from before the
  // maximize: the size is asked for again until it holds.
  EXPECT_TRUE(pump_until([&] {
    EXPECT_EQ(facility(view_, "window_set_size", Json{{"width", 900}, {"height", 640}}), "[200,null]");
    return pump_until([&] { return xwininfo_value(window, "Width: ") == 900 && xwininfo_value(window, "Height: ") == 640; },
                      1s);
  }));
  EXPECT_EQ(facility(view_, "window_set_position", Json{{"x", 137}, {"y", 91}}), "[200,null]");
  // The frame's corner is where the page put it: the client's corner less the frame's left and top extents.
  EXPECT_TRUE(pump_until([&] {
    const std::array<int, 4> frame = frame_extents(window);
    return xwininfo_value(window, "Absolute upper-left X:") - frame[0] == 137 &&
           xwininfo_value(window, "Absolute upper-left Y:") - frame[2] == 91;
  })) << tool_output({"xwininfo", "-id", xid_of(window)}) << tool_output({"xprop", "-id", xid_of(window), "_NET_FRAME_EXTENTS"});
  EXPECT_EQ(Json::parse(facility(view_, "window_geometry")),
            Json::parse(R"([200,{"height":640,"scale":1,"width":900,"x":137,"y":91}])"));
  EXPECT_GT(run_js(view_, "return window.changes"), "0");  // the page hears of moves
  GdkRectangle screen{};
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
  EXPECT_EQ(Json::parse(facility(view_, "window_monitor")),
            Json::array({200, Json{{"x", 0}, {"y", 0}, {"width", screen.width}, {"height", screen.height}, {"scale", 1},
                                   {"composited", false}}}));  // Xvfb and openbox: no compositor

  EXPECT_EQ(facility(view_, "window_minimize"), "[200,null]");
  EXPECT_TRUE(pump_until([&] { return net_wm_state(window).find("_NET_WM_STATE_HIDDEN") != std::string::npos; }))
      << net_wm_state(window);
  EXPECT_EQ(facility(view_, "window_show"), "[200,null]");
  EXPECT_TRUE(pump_until([&] { return net_wm_state(window).find("_NET_WM_STATE_HIDDEN") == std::string::npos; }));

  EXPECT_EQ(facility(view_, "window_set_size", Json{{"width", 0}, {"height", 640}}).substr(0, 5), "[400,");
  EXPECT_EQ(facility(view_, "window_minimize", Json{{"label", "nowhere"}}), R"([500,"there is no window nowhere"])");
  EXPECT_EQ(facility(view_, "window_set_title"), R"([404,"window facility window_set_title not found"])");
}

TEST_F(PageFacilitiesTest, ASecondWindowOpensHearsTheFirstAndCloses) {
  const Json open{{"label", "rdp-hud-tab_1"}, {"query", "hud=1&tabId=tab%201"}, {"x", 300}, {"y", 20},
                  {"width", 420},           {"height", 44},                   {"decorated", false},
                  {"alwaysOnTop", true},    {"skipTaskbar", true},            {"focus", false},
                  {"transparent", true},    {"resizable", false}};
  EXPECT_EQ(facility(view_, "window_open", open), R"([200,"rdp-hud-tab_1"])");
  WebKitWebView* second = host_->view("rdp-hud-tab_1");
  ASSERT_TRUE(second && wait_ready(second));
  EXPECT_STREQ(webkit_web_view_get_uri(second), "corvix://localhost/?hud=1&tabId=tab%201");
  EXPECT_FALSE(gtk_window_get_decorated(host_->window("rdp-hud-tab_1")));
  GdkRGBA background{1, 1, 1, 1};
  webkit_web_view_get_background_color(second, &background);
  EXPECT_EQ(background.alpha, 0.0);  // the toolbar's page shows the desktop through
  EXPECT_TRUE(gtk_widget_get_app_paintable(GTK_WIDGET(host_->window("rdp-hud-tab_1"))));
  webkit_web_view_get_background_color(view_, &background);
  EXPECT_EQ(background.alpha, 1.0);
  EXPECT_TRUE(pump_until([&] { return net_wm_state(host_->window("rdp-hud-tab_1")).find("_NET_WM_STATE_ABOVE") != std::string::npos; }));
  // Kept above the main window also when that is fullscreen, and of the size asked for, not its page's.
  EXPECT_EQ(gtk_window_get_transient_for(host_->window("rdp-hud-tab_1")), host_->window("main"));
  EXPECT_TRUE(pump_until([&] {
    return xwininfo_value(host_->window("rdp-hud-tab_1"), "Width: ") == 420 &&
           xwininfo_value(host_->window("rdp-hud-tab_1"), "Height: ") == 44;
  })) << tool_output({"xwininfo", "-id", xid_of(host_->window("rdp-hud-tab_1"))});

  EXPECT_EQ(facility(view_, "window_open", open).substr(0, 5), "[400,");  // one window per label
  for (const char* label : {"", "bad label", "main\"x"})
    EXPECT_EQ(facility(view_, "window_open", Json{{"label", label}, {"width", 10}, {"height", 10}}).substr(0, 5), "[400,");
  EXPECT_EQ(facility(view_, "window_open", Json{{"label", "x"}, {"query", "a#b"}, {"width", 10}, {"height", 10}}).substr(0, 5),
            "[400,");

  run_js(second, "new BroadcastChannel('corvix').postMessage({ event: 'rdp:hud-command', payload: 'minimize' }); return 1;");
  EXPECT_TRUE(pump_until([&] { return run_js(view_, "return window.heard.length") == "1"; }));
  EXPECT_EQ(Json::parse(run_js(view_, "return window.heard[0]")), (Json{{"event", "rdp:hud-command"}, {"payload", "minimize"}}));

  EXPECT_EQ(facility(view_, "window_close", Json{{"label", "rdp-hud-tab_1"}}), "[200,null]");
  EXPECT_TRUE(pump_until([&] { return host_->view("rdp-hud-tab_1") == nullptr; }));
  EXPECT_TRUE(host_->view("main"));
}

TEST_F(PageFacilitiesTest, ClipboardTextGoesBothWays) {
  EXPECT_EQ(facility(view_, "clipboard_write_text", Json{{"text", "剪贴板 text\nline"}}), "[200,null]");
  char* held = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  EXPECT_STREQ(held, "剪贴板 text\nline");
  g_free(held);
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "from the desktop", -1);
  EXPECT_EQ(facility(view_, "clipboard_read_text"), R"([200,"from the desktop"])");
}

TEST_F(PageFacilitiesTest, LinksReachTheBrowserAsOneArgumentAndOthersAreRefused) {
  const fs::path bin = data_.root() / "bin";
  const fs::path record = data_.root() / "xdg-open.args";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << record.string()
                                  << ".tmp\"\nmv \"" << record.string() << ".tmp\" \"" << record.string() << "\"\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ::setenv("PATH", path.c_str(), 1);

  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "https://", "http://a b/", "-https://x/", "mailto:a@b"})
    EXPECT_EQ(facility(view_, "open_url", Json{{"url", refused}}).substr(0, 5), "[500,") << refused;
  EXPECT_FALSE(fs::exists(record));

  const std::string url = "https://example.com/a?q=$(touch%20x);b&c='d'";
  EXPECT_EQ(facility(view_, "open_url", Json{{"url", url}}), "[200,null]");
  ASSERT_TRUE(pump_until([&] { return fs::exists(record); }));
  std::ifstream in(record);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), url + "\n");
}

TEST_F(PageFacilitiesTest, AForeignPageCannotCallThem) {
  ASSERT_EQ(testing::drop_origin_guards(view_), 2u);
  webkit_web_view_load_html(view_, "<p>elsewhere</p>", "https://example.com/");
  ASSERT_TRUE(wait_ready(view_, "location.origin === 'https://example.com'"));
  const std::string answer = run_js(view_, R"(
    try { return (await fetch('corvix://localhost/__host/window_minimize', { method: 'POST', body: '{}' })).status; }
    catch (e) { return 'rejected'; })");
  EXPECT_EQ(answer, "\"rejected\"");
  EXPECT_EQ(net_wm_state(host_->window("main")).find("_NET_WM_STATE_HIDDEN"), std::string::npos);
}

}  // namespace
}  // namespace corvix::host
