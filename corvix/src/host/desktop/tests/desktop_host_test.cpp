// The desktop host in a real X session: pages in real web views call
// commands, receive events and try to leave our origin.
#include "host/desktop/desktop_host.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/dispatcher.h"
#include "command_tables/all_commands.h"
#include "main_loop.h"
#include "store_fixture.h"
#include "tests/support/build_path.h"
#include "test_page_assets.h"
#include "web_view_js.h"

namespace corvix::host {
namespace {

using namespace std::chrono_literals;
using bridge::Json;

constexpr std::string_view kIndex =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>host test</title>\n"
    "<script src=\"/page.js\"></script>\n"
    "<script>window.inlineRan = true;</script></head>\n"
    "<body><h1>desktop host</h1></body></html>\n";

constexpr std::string_view kScript =
    "window.received = [];\n"
    "window.addEventListener('corvix-event', (e) => window.received.push(e.detail));\n"
    "window.pageReady = true;\n";

// A frame page that calls a command the way any page can without script, by
// an image; the second image tells the test that the page was read.
constexpr std::string_view kFramePage =
    "<!doctype html><html><body><img src=\"/__ipc/echo\"><img src=\"/frame-done.png\"></body></html>\n";

class PageAssets : public testing::TestPageAssets {
 public:
  PageAssets() : TestPageAssets(kIndex, kScript) {}
  const bridge::Asset* find(std::string_view path) const override {
    if (path == frame_page_.path) return &frame_page_;
    if (path == "/frame-done.png") frame_done_ = true;
    return TestPageAssets::find(path);
  }
  bool frame_done() const { return frame_done_; }

 private:
  bridge::Asset frame_page_{"/frame.html", "text/html; charset=utf-8", kFramePage};
  mutable std::atomic<bool> frame_done_{false};
};

// Records every call. "echo" and "upload" answer from another thread,
// "drop" never answers, anything else is not found.
class Recorder {
 public:
  ~Recorder() {
    for (std::thread& worker : workers_) worker.join();
  }

  bridge::CallHandler handler() {
    return [this](bridge::Call call) {
      std::lock_guard lock(mutex_);
      calls_.push_back({call.command, call.payload, call.headers, {}});
      if (call.command == "echo" || call.command == "upload") {
        Json got = std::holds_alternative<Json>(call.payload) ? std::get<Json>(call.payload) : Json("raw");
        workers_.emplace_back([reply = std::move(call.reply), got = std::move(got)] {
          reply({bridge::Outcome::ok, Json{{"got", got}}.dump()});
        });
      } else if (call.command != "drop") {
        call.reply({bridge::Outcome::not_found, Json("command " + call.command + " not found").dump()});
      }
    };
  }

  std::vector<bridge::Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<bridge::Call> calls_;
  std::vector<std::thread> workers_;
};

using testing::pump_for;
using testing::pump_until;
using testing::run_js;
using testing::wait_ready;

const bridge::Header* header(const bridge::Call& call, std::string_view name) {
  for (const bridge::Header& h : call.headers)
    if (g_ascii_strcasecmp(h.name.c_str(), std::string(name).c_str()) == 0) return &h;
  return nullptr;
}

// Closes the window as its close button would.
void close_window(DesktopHost& host, const char* label) {
  gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(host.view(label)))));
}

class DesktopHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = DesktopHost::create(events_, assets_, recorder_.handler());
    ASSERT_TRUE(created) << created.error();
    host_ = std::move(created.value());
  }
  void TearDown() override {
    host_.reset();
    pump_for(100ms);  // lets the views' teardown run
  }

  WebKitWebView* open(std::string_view label) {
    const Status opened = host_->open_window(label);
    EXPECT_TRUE(opened) << opened.error();
    WebKitWebView* view = host_->view(label);
    EXPECT_TRUE(view && wait_ready(view)) << label << " did not load";
    return view;
  }

  bridge::EventHub events_;
  PageAssets assets_;
  Recorder recorder_;
  std::unique_ptr<DesktopHost> host_;
};

TEST(DesktopHostDeathTest, NoDisplayIsAnErrorNotACrash) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, GTK not yet initialised
  EXPECT_EXIT(
      {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        bridge::EventHub events;
        PageAssets assets;
        auto host = DesktopHost::create(events, assets, [](bridge::Call) {});
        std::fprintf(stderr, "%s\n", host ? "created" : host.error().c_str());
        std::exit(host ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "no display: ");
}

TEST_F(DesktopHostTest, JsonCallsAreAnsweredAndBadOnesRefused) {
  WebKitWebView* view = open("main");
  ASSERT_TRUE(view);
  const std::string answers = run_js(view, R"(
    const post = async (name, init) => {
      const r = await fetch('/__ipc/' + name, Object.assign({ method: 'POST' }, init));
      return [r.status, r.headers.get('Content-Type'), await r.text()];
    };
    return [
      await post('echo', { body: JSON.stringify({ name: '桌面', n: 7 }), headers: { 'Content-Type': 'application/json' } }),
      await post('echo', {}),
      await post('echo', { body: '{"unterminated": ' }),
      await post('no_such_command', { body: '{}' }),
      await post('drop', {}),
    ];)");
  const Json got = Json::parse(answers, nullptr, false);
  ASSERT_TRUE(got.is_array() && got.size() == 5) << answers;
  EXPECT_EQ(got[0], Json::parse(R"([200, "application/json", "{\"got\":{\"n\":7,\"name\":\"桌面\"}}"])"));
  EXPECT_EQ(got[1][2], "{\"got\":{}}");  // an empty body is an empty object
  EXPECT_EQ(got[2][0], 400);
  EXPECT_TRUE(Json::parse(got[2][2].get<std::string>(), nullptr, false).is_string()) << got[2];
  EXPECT_EQ(got[3], Json::parse(R"([404, "application/json", "\"command no_such_command not found\""])"));
  EXPECT_EQ(got[4][0], 500);  // a call dropped unanswered does not leave the page waiting

  std::vector<std::string> commands;
  for (const bridge::Call& call : recorder_.calls()) commands.push_back(call.command);
  EXPECT_EQ(commands, (std::vector<std::string>{"echo", "echo", "no_such_command", "drop"}));  // not the bad JSON
}

TEST_F(DesktopHostTest, RawBodiesAndHeadersArriveUntouched) {
  WebKitWebView* view = open("main");
  ASSERT_TRUE(view);
  const std::string answer = run_js(view, R"(
    const bytes = new Uint8Array(260);
    for (let i = 0; i < 256; i++) bytes[i] = i;
    bytes.set([0xff, 0xfe, 0x00, 0xc3], 256);
    const r = await fetch('/__ipc/upload', {
      method: 'POST', body: bytes,
      headers: { 'Content-Type': 'application/octet-stream', 'X-Tab-Id': 'tab-42',
                 'X-Remote-Path': '%2Fhome%2F%E6%A1%8C%E9%9D%A2.txt' } });
    return [r.status, await r.text()];)");
  EXPECT_EQ(answer, R"([200,"{\"got\":\"raw\"}"])");

  const std::vector<bridge::Call> calls = recorder_.calls();
  ASSERT_EQ(calls.size(), 1u);
  std::string expected;
  for (int i = 0; i < 256; i++) expected += static_cast<char>(i);
  expected += std::string("\xff\xfe\x00\xc3", 4);
  ASSERT_TRUE(std::holds_alternative<bridge::RawBytes>(calls[0].payload));
  EXPECT_EQ(std::get<bridge::RawBytes>(calls[0].payload).bytes, expected);
  const bridge::Header* tab = header(calls[0], "x-tab-id");
  const bridge::Header* path = header(calls[0], "x-remote-path");
  ASSERT_TRUE(tab && path);
  EXPECT_EQ(tab->value, "tab-42");
  EXPECT_EQ(path->value, "%2Fhome%2F%E6%A1%8C%E9%9D%A2.txt");
}

TEST_F(DesktopHostTest, BodiesOverTheLimitAreRefused) {
  WebKitWebView* view = open("main");
  ASSERT_TRUE(view);
  const std::string answer = run_js(view, R"(
    const r = await fetch('/__ipc/upload', { method: 'POST', body: new Uint8Array(64 * 1024 * 1024 + 1),
                                             headers: { 'Content-Type': 'application/octet-stream' } });
    return r.status;)",
                                    60s);  // 64 MiB through the web process is slow on a busy machine
  EXPECT_EQ(answer, "413");
  EXPECT_TRUE(recorder_.calls().empty());
}

TEST_F(DesktopHostTest, AssetsCarryThePolicy) {
  WebKitWebView* view = open("main");
  ASSERT_TRUE(view);
  // The page has no policy of its own: only the header can have stopped the inline script.
  EXPECT_EQ(run_js(view, "return window.inlineRan === undefined"), "true");
  EXPECT_EQ(run_js(view, "return (await fetch('/')).headers.get('Content-Security-Policy')"),
            Json(std::string(bridge::content_security_policy())).dump());
  EXPECT_EQ(run_js(view, "return (await fetch('/missing.js')).status"), "404");
}

TEST_F(DesktopHostTest, EventsReachEveryWindow) {
  WebKitWebView* main = open("main");
  WebKitWebView* second = open("second");
  ASSERT_TRUE(main && second);
  EXPECT_FALSE(host_->open_window("second"));

  std::thread([this] { events_.emit("tab-status", Json{{"id", "t1"}, {"text", "已连接"}}); }).join();
  const std::string expected = R"([{"event":"tab-status","payload":{"id":"t1","text":"已连接"}}])";
  for (WebKitWebView* view : {main, second})
    EXPECT_TRUE(pump_until([&] { return run_js(view, "return window.received") == expected; }))
        << run_js(view, "return window.received");
}

// A flood of events from another thread arrives whole and in order, however
// the host joins them on their way.
TEST_F(DesktopHostTest, EventFloodsArriveWholeAndInOrder) {
  WebKitWebView* view = open("main");
  ASSERT_TRUE(view);
  constexpr int kEvents = 2000;
  std::thread([this] {
    for (int i = 0; i < kEvents; ++i) events_.emit("tick", Json{{"n", i}});
  }).join();
  ASSERT_TRUE(pump_until([&] { return run_js(view, "return window.received.length") == std::to_string(kEvents); }))
      << run_js(view, "return window.received.length");
  EXPECT_EQ(run_js(view, "return window.received.every((e, i) => e.event === 'tick' && e.payload.n === i)"), "true");
}

// Terminal output of a flood that the host joins on its way arrives whole,
// each terminal's in order and in its place among the other events.
TEST_F(DesktopHostTest, OutputArrivesWholeAndInItsPlaceAmongTheOtherEvents) {
  WebKitWebView* view = open("main");
  ASSERT_TRUE(view);
  const std::vector<std::string> pieces = {"plain\r\n", "ü \"quoted\" \\ </script>", std::string("a\0nul", 5),
                                           std::string(70000, 'x')};
  // The UTF-16 length the page counts: BMP characters only here.
  const auto units = [](const std::string& text) {
    return std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  };
  std::map<std::string, std::string> sent;
  Json marks = Json::array();
  // Held by this thread, the main context takes the deliveries only once the flood is in: it is joined.
  ASSERT_TRUE(g_main_context_acquire(nullptr));
  std::thread([&] {
    for (int i = 0; i < 400; ++i) {
      const std::string id = i % 5 == 0 ? "b" : "a";
      const std::string& text = pieces[i % pieces.size()];
      events_.emit_output({id, text});
      sent[id] += text;
      if (i % 7 == 0) {
        events_.emit("tick", Json{{"n", i}});
        marks.push_back(std::to_string(i) + ":" + std::to_string(units(sent["a"])) + ":" + std::to_string(units(sent["b"])));
      }
    }
  }).join();
  g_main_context_release(nullptr);
  ASSERT_TRUE(pump_until([&] {
    return run_js(view, "return window.received.filter((e) => e.event === 'tick').length") == std::to_string(marks.size());
  }));
  const std::string seen = run_js(view, R"(
    const seen = { a: '', b: '' };
    const marks = [];
    for (const { event, payload } of window.received) {
      if (event === 'terminal:output') seen[payload.tabId] += payload.data;
      else marks.push(`${payload.n}:${seen.a.length}:${seen.b.length}`);
    }
    return { a: seen.a, b: seen.b, marks };)");
  EXPECT_EQ(Json::parse(seen), (Json{{"a", sent["a"]}, {"b", sent["b"]}, {"marks", marks}}));
}

// Notes through the page's message handler reach the handler as calls of the
// note commands, in order; anything else is dropped.
TEST_F(DesktopHostTest, NotesOfTheNoteCommandsReachTheHandler) {
  WebKitWebView* view = open("main");
  ASSERT_TRUE(view);
  run_js(view, R"(
    const post = (message) => window.webkit.messageHandlers.corvixNote.postMessage(message);
    post('{"command":"terminal_ack","payload":{"tabId":"t1","chars":7}}');
    post('{"command":"echo","payload":{}}');
    post('{"command":"terminal_ack","payload":[1]}');
    post('not json');
    post(42);
    post('{"command":"terminal_ack","payload":{"tabId":"t2","chars":8}}');
    return true;)");
  ASSERT_TRUE(pump_until([&] { return recorder_.calls().size() >= 2; }));
  const std::vector<bridge::Call> calls = recorder_.calls();
  ASSERT_EQ(calls.size(), 2u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].command, "terminal_ack");
    EXPECT_EQ(std::get<Json>(calls[i].payload), (Json{{"tabId", "t" + std::to_string(i + 1)}, {"chars", 7 + i}}));
  }
}

TEST_F(DesktopHostTest, NavigationAwayIsRefused) {
  WebKitWebView* view = open("main");
  ASSERT_TRUE(view);
  run_js(view, "window.marker = 1; window.open('https://example.com/'); location.href = 'https://example.com/';");
  pump_for(1500ms);
  EXPECT_STREQ(webkit_web_view_get_uri(view), "corvix://localhost/");
  EXPECT_EQ(run_js(view, "return window.marker"), "1");  // still the same document
}

// Should a foreign page ever get into a view, its calls are still refused.
TEST_F(DesktopHostTest, CallsFromAnotherOriginAreRefused) {
  WebKitWebView* view = open("main");
  ASSERT_TRUE(view);
  ASSERT_EQ(testing::drop_origin_guards(view), 2u);
  webkit_web_view_load_html(view, "<p>elsewhere</p>", "https://example.com/");
  ASSERT_TRUE(wait_ready(view, "location.origin === 'https://example.com'"));
  const std::string answer = run_js(view, R"(
    try { return (await fetch('corvix://localhost/__ipc/echo', { method: 'POST', body: '{}' })).status; }
    catch (e) { return 'rejected'; })");
  EXPECT_EQ(answer, "\"rejected\"");
  EXPECT_TRUE(recorder_.calls().empty());
}

// A frame's image, or any other GET, never reaches a command: any page could
// make one.
TEST_F(DesktopHostTest, CallsWithoutPostAreRefused) {
  WebKitWebView* view = open("main");
  ASSERT_TRUE(view);
  run_js(view, R"(
    const frame = document.createElement('iframe');
    frame.src = '/frame.html';
    document.body.appendChild(frame);)");
  ASSERT_TRUE(pump_until([&] { return assets_.frame_done(); }, 15s)) << "the frame page was never read";
  const std::string status = run_js(view, "return (await fetch('/__ipc/echo')).status");
  EXPECT_EQ(status, "404");  // calls are POSTs; a GET looks for a file
  pump_for(300ms);  // the frame's first image was asked for before its second
  EXPECT_TRUE(recorder_.calls().empty());
}

// The sign-in dialog's QR page may load in a frame, never in the window.
TEST_F(DesktopHostTest, TheFramedHostLoadsInAFrameOnly) {
  testing::LogCapture log;
  WebKitWebView* view = open("main");
  ASSERT_TRUE(view);
  // The QR frame, then a frame of ours whose page marks that both were decided.
  run_js(view, R"(
    for (const src of ['https://open.weixin.qq.com/connect/qrconnect?state=1', '/frame.html']) {
      const frame = document.createElement('iframe');
      frame.src = src;
      document.body.appendChild(frame);
    })");
  ASSERT_TRUE(pump_until([&] { return assets_.frame_done(); }, 15s)) << "the frame page was never read";
  EXPECT_FALSE(log.has_line_starting("refused navigation to https://open.weixin.qq.com"));

  run_js(view, "location.href = 'https://open.weixin.qq.com/';");
  ASSERT_TRUE(pump_until([&] { return log.has_line_starting("refused navigation to https://open.weixin.qq.com/"); }, 15s));
  ASSERT_TRUE(wait_ready(view));
  EXPECT_STREQ(webkit_web_view_get_uri(view), "corvix://localhost/");
}

TEST_F(DesktopHostTest, RunEndsWithTheLastWindow) {
  open("main");
  open("second");
  struct Progress {
    DesktopHost* host;
    bool second_closed = false;
    bool failsafe = false;
  } progress{host_.get()};
  g_timeout_add(100, [](gpointer data) -> gboolean {
    close_window(*static_cast<Progress*>(data)->host, "main");
    return G_SOURCE_REMOVE;
  }, &progress);
  g_timeout_add(600, [](gpointer data) -> gboolean {
    auto* p = static_cast<Progress*>(data);
    EXPECT_EQ(p->host->view("main"), nullptr);
    p->second_closed = true;
    close_window(*p->host, "second");
    return G_SOURCE_REMOVE;
  }, &progress);
  const guint failsafe = g_timeout_add_seconds(10, [](gpointer data) -> gboolean {
    auto* p = static_cast<Progress*>(data);
    p->failsafe = true;
    p->host->quit();
    return G_SOURCE_REMOVE;
  }, &progress);

  host_->run();
  EXPECT_TRUE(progress.second_closed);
  EXPECT_FALSE(progress.failsafe);
  if (!progress.failsafe) g_source_remove(failsafe);
}

// The built-in front end in a window, with the real dispatcher behind it.
class DesktopHostProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = DesktopHost::create(app_.events(), bridge::builtin_assets(),
                                       [this](bridge::Call call) { dispatcher_.dispatch(std::move(call)); });
    ASSERT_TRUE(created) << created.error();
    host_ = std::move(created.value());
    ASSERT_TRUE(host_->open_window("main"));
    view_ = host_->view("main");
  }

  testing::TempDataHome home_;
  App app_;
  bridge::Dispatcher dispatcher_{app_, all_commands()};
  std::unique_ptr<DesktopHost> host_;
  WebKitWebView* view_ = nullptr;
};

// The real dispatcher behind the built-in front end, and a picture of it.
TEST_F(DesktopHostProgramTest, BuiltinPageReachesTheDispatcher) {
  ASSERT_TRUE(wait_ready(view_, "location.href === 'corvix://localhost/'"));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view_)))), "ZembrikShell");

  const std::string answers = run_js(view_, R"(
    const call = async (name) => {
      const r = await fetch('/__ipc/' + name, { method: 'POST', body: '{}' });
      return [r.status, JSON.parse(await r.text())];
    };
    return [await call('app_version'), await call('store_get')];)");
  const Json got = Json::parse(answers, nullptr, false);
  ASSERT_TRUE(got.is_array() && got.size() == 2) << answers;
  EXPECT_EQ(got[0][0], 200);
  EXPECT_TRUE(got[0][1].is_string()) << got[0];
  EXPECT_EQ(got[1][0], 200);
  EXPECT_TRUE(got[1][1].is_object()) << got[1];

  struct Shot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } shot;
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Shot*>(data);
        s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        s->done = true;
      },
      &shot);
  ASSERT_TRUE(pump_until([&] { return shot.done; }));
  ASSERT_TRUE(shot.surface);
  const std::filesystem::path file =
      std::filesystem::path(zembrik::testing::build_path(CORVIX_SCREENSHOT_DIR)) / "desktop-host.png";
  std::filesystem::create_directories(file.parent_path());
  EXPECT_EQ(cairo_surface_write_to_png(shot.surface, file.c_str()), CAIRO_STATUS_SUCCESS);

  cairo_surface_flush(shot.surface);
  const int width = cairo_image_surface_get_width(shot.surface);
  const int height = cairo_image_surface_get_height(shot.surface);
  EXPECT_EQ(width, 1200);
  EXPECT_EQ(height, 800);
  const int stride = cairo_image_surface_get_stride(shot.surface);
  const unsigned char* data = cairo_image_surface_get_data(shot.surface);
  const auto pixel = [&](int x, int y) { return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4); };
  std::size_t differing = 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) differing += pixel(x, y) != pixel(0, 0);
  EXPECT_GT(differing, 100u) << "the window is blank";
  cairo_surface_destroy(shot.surface);
}

// What a new user sees of the built-in page in the window: one title bar (the
// window manager's frame, none of the page's own window buttons), icons drawn
// without fonts, and select boxes in the page's colours in both themes.
TEST_F(DesktopHostProgramTest, BuiltinPageLooksRightInTheWindow) {
  ASSERT_TRUE(wait_ready(view_, "document.querySelector('.app-layout[data-loaded=\"true\"] .title-bar') !== null",
                         std::chrono::seconds(30)));
  EXPECT_TRUE(gtk_window_get_decorated(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view_)))));

  const std::string looks = run_js(view_, R"(
    const contrast = (element) => {
      const rgb = (text) => (text.match(/[\d.]+/g) ?? []).map(Number);
      const luminance = ([r, g, b]) => {
        const part = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
        return 0.2126 * part(r) + 0.7152 * part(g) + 0.0722 * part(b);
      };
      const style = getComputedStyle(element);
      const fore = luminance(rgb(style.color));
      const back = luminance(rgb(style.backgroundColor));
      return Math.round(((Math.max(fore, back) + 0.05) / (Math.min(fore, back) + 0.05)) * 10) / 10;
    };
    const box = document.createElement('div');
    box.innerHTML = '<select><option value="">none</option><option value="bash">bash</option></select>' +
      '<select><option value="">none</option><option value="bash" selected>bash</option></select>';
    document.body.append(box);
    const [placeholder, chosen] = box.querySelectorAll('select');
    const themes = {};
    for (const theme of ['light', 'dark']) {
      document.documentElement.dataset.theme = theme;
      themes[theme] = {
        drawnByPage: getComputedStyle(chosen).webkitAppearance === 'none' || getComputedStyle(chosen).appearance === 'none',
        select: contrast(chosen) >= 4.5,
        option: contrast(chosen.options[1]) >= 4.5,
        placeholderDiffers: getComputedStyle(placeholder).color !== getComputedStyle(chosen).color,
      };
    }
    box.remove();
    const glyphButtons = [...document.querySelectorAll('.title-bar button, .tab-bar-header button')]
      .filter((button) => !button.querySelector('svg') && !/^[\x20-\x7e]*$/.test(button.textContent.trim()))
      .map((button) => button.textContent.trim());
    return { windowButtons: document.querySelectorAll('.window-buttons').length, glyphButtons, themes };)");
  const Json got = Json::parse(looks, nullptr, false);
  ASSERT_TRUE(got.is_object()) << looks;
  EXPECT_EQ(got["windowButtons"], 0) << "a second set of window buttons under the window manager's";
  EXPECT_EQ(got["glyphButtons"], Json::array()) << "buttons that depend on a font's glyphs";
  const Json expected = {{"drawnByPage", true}, {"select", true}, {"option", true}, {"placeholderDiffers", true}};
  EXPECT_EQ(got["themes"]["light"], expected) << looks;
  EXPECT_EQ(got["themes"]["dark"], expected) << looks;
}

// The built-in page's toolbar window on a screen without a compositor (this
// Xvfb): a see-through window there would be a black strip, so it is an opaque
// bar whose host and buttons show on the screen itself. Once a compositor owns
// the screen the bar is see-through again.
TEST_F(DesktopHostProgramTest, TheToolbarWindowIsAnOpaqueBarWithoutACompositor) {
  ASSERT_TRUE(wait_ready(view_, "document.querySelector('.app-layout[data-loaded=\"true\"]') !== null",
                         std::chrono::seconds(30)));
  GdkScreen* screen = gdk_screen_get_default();
  ASSERT_FALSE(gdk_screen_is_composited(screen));

  const auto open_hud = [&] {
    const std::string opened = run_js(
        view_, "window.hud = await window.corvix.createRdpHudWindow('t1', 'probe-host:3389', 'en-US', 'light', true); return 1;");
    EXPECT_EQ(opened, "1");
    WebKitWebView* hud = host_->view("rdp-hud-t1");
    EXPECT_TRUE(hud && wait_ready(hud, "document.querySelector('.rdp-hud-bar button') !== null", std::chrono::seconds(30)));
    return hud;
  };
  WebKitWebView* hud = open_hud();
  ASSERT_TRUE(hud);
  EXPECT_NE(std::string(webkit_web_view_get_uri(hud)).find("&opaque=1"), std::string::npos) << webkit_web_view_get_uri(hud);
  GdkRGBA background{0, 0, 0, 0};
  webkit_web_view_get_background_color(hud, &background);
  EXPECT_EQ(background.alpha, 1.0);
  EXPECT_EQ(run_js(hud, "const bar = document.querySelector('.rdp-hud-bar'); return [getComputedStyle(bar).opacity, "
                        "bar.innerText.replace(/\\s+/g, ' ').trim()];"),
            R"(["1","probe-host:3389 Grab keyboard Exit fullscreen"])");

  // What the screen shows where the bar stands: the light theme's white panel
  // with its text, not one flat colour (black, where it was see-through).
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(hud));
  std::map<std::uint32_t, int> colours;
  const bool drawn = pump_until(
      [&] {
        colours.clear();
        gint x = 0, y = 0;
        GdkWindow* own = gtk_widget_get_window(window);
        if (!own || !gdk_window_is_viewable(own)) return false;
        gdk_window_get_origin(own, &x, &y);
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 420, 44);
        if (!shot) return false;
        const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
        const guchar* pixels = gdk_pixbuf_get_pixels(shot);
        for (int row = 0; row < gdk_pixbuf_get_height(shot); row++)
          for (int column = 0; column < gdk_pixbuf_get_width(shot); column++) {
            const guchar* p = pixels + row * stride + column * channels;
            colours[(std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]]++;
          }
        g_object_unref(shot);
        const auto most = std::max_element(colours.begin(), colours.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        return colours.size() >= 8 && most->first == 0xffffffu;
      },
      std::chrono::seconds(20));
  EXPECT_TRUE(drawn) << colours.size() << " colours where the toolbar stands, black: " << colours[0];

  // A compositor takes the screen: the next toolbar is see-through, its bar shown under the pointer only.
  GtkWidget* compositor = gtk_invisible_new();
  gtk_widget_realize(compositor);
  const GdkAtom manager = gdk_atom_intern_static_string("_NET_WM_CM_S0");
  ASSERT_TRUE(gtk_selection_owner_set(compositor, manager, GDK_CURRENT_TIME));
  EXPECT_TRUE(pump_until([&] { return gdk_screen_is_composited(screen) == TRUE; }, std::chrono::seconds(10)));
  EXPECT_EQ(run_js(view_, "await window.hud.close(); return 1;"), "1");
  EXPECT_TRUE(pump_until([&] { return host_->view("rdp-hud-t1") == nullptr; }));
  hud = open_hud();
  ASSERT_TRUE(hud);
  EXPECT_EQ(std::string(webkit_web_view_get_uri(hud)).find("opaque"), std::string::npos) << webkit_web_view_get_uri(hud);
  webkit_web_view_get_background_color(hud, &background);
  EXPECT_EQ(background.alpha, 0.0);
  EXPECT_EQ(run_js(hud, "return getComputedStyle(document.querySelector('.rdp-hud-bar')).opacity;"), R"("0")");
  gtk_selection_owner_set(nullptr, manager, GDK_CURRENT_TIME);
  gtk_widget_destroy(compositor);
}

}  // namespace
}  // namespace corvix::host
