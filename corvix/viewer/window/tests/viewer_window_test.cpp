// The viewer program's window on a private X server: where it stands, its
// messages, what it shows and what it makes of keys and clicks.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "present/gpu_device.h"
#include "tests/support/build_path.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"
#include "window/input_command.h"
#include "window/picture_fit.h"

// Xlib's headers last: their macros (None, Bool, Status) would rename gtest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace corvix::viewer {
namespace {

using namespace std::chrono_literals;
using corvix::testing::ChildProcess;
using corvix::testing::eventually;

// A loaded machine starts a process and maps a window in well under this.
constexpr auto kWindowLimit = 20000ms;

std::string hex_id(Window window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", window);
  return text;
}

std::string command_line(const InputCommand& command) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line;
  for (const std::uint8_t byte : desk_protocol::encode_input_command(command)) {
    line += kHex[byte >> 4];
    line += kHex[byte & 0xF];
  }
  return line;
}

InputCommand key(std::uint16_t vk, bool down) { return input_command(InputType::key, vk, static_cast<std::uint16_t>(down), 0); }

// Tools a test runs, each to its end within its limit.
bool xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/xdotool");
  return zembrik::testing::run_program(args, std::chrono::seconds(30)).ok();
}

class ViewerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    folder_ = temp_.path();
    ASSERT_FALSE(folder_.empty());
    message_type_ = XInternAtom(display_, "ZEMBRIK_VIEWER_MESSAGE", False);
  }
  void TearDown() override {
    viewer_.reset();
    for (const Window window : helpers_) XDestroyWindow(display_, window);
    XCloseDisplay(display_);
  }

  // A plain window of ours, as the main window's tab would be.
  Window helper_window(int x, int y, unsigned width, unsigned height) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(display_, DefaultScreen(display_));
    const Window window = XCreateWindow(display_, DefaultRootWindow(display_), x, y, width, height, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWBackPixel, &attributes);
    XMapWindow(display_, window);
    XSync(display_, False);
    helpers_.push_back(window);
    return window;
  }

  // `source` is a pattern size ("640x240"), empty for none, or, with a slash,
  // an H.264 file; `env` adds variables.
  void start_viewer(std::vector<std::string> extra, const std::string& source = "640x240",
                    std::vector<std::string> env = {}) {
    env.push_back("XDG_DATA_HOME=" + folder_.string());
    env.push_back("ZEMBRIK_VIEWER_INPUT_LOG=" + (folder_ / "input.log").string());
    if (!source.empty())
      env.push_back((source.find('/') == std::string::npos ? "ZEMBRIK_VIEWER_TEST_PATTERN=" : "ZEMBRIK_VIEWER_TEST_STREAM=") +
                    source);
    std::vector<std::string> command = std::move(env);
    command.insert(command.end(),
                   {zembrik::testing::build_path(CORVIX_BINARY), "--desk-view", "127.0.0.1:9", "room-1"});
    command.insert(command.end(), extra.begin(), extra.end());
    viewer_ = std::make_unique<ChildProcess>("/usr/bin/env", command, ChildProcess::Output::with_stderr);
  }

  // The viewer's window: found by its class anywhere in the tree.
  std::optional<Window> find_viewer(Window under) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, under, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
      XClassHint hint{};
      if (XGetClassHint(display_, children[i], &hint)) {
        if (std::string(hint.res_class) == "ZembrikDeskViewW") found = children[i];
        XFree(hint.res_name);
        XFree(hint.res_class);
      }
      if (!found) found = find_viewer(children[i]);
    }
    if (children) XFree(children);
    return found;
  }
  Window wait_viewer() {
    std::optional<Window> window;
    EXPECT_TRUE(eventually([&] { return (window = find_viewer(DefaultRootWindow(display_))).has_value(); },
                           kWindowLimit));
    return window.value_or(0);
  }
  // The window's _NET_WM_PID; 0 when it has none.
  long window_pid(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
      pid = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return pid;
  }
  // The CARDINAL property of one value on the window; -1 when it has none.
  long cardinal(Window window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display_, name, False);
    if (XGetWindowProperty(display_, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success)
      return -1;
    const long value = data && count == 1 ? *reinterpret_cast<long*>(data) : -1;
    if (data) XFree(data);
    return value;
  }
  bool first_presented(Window window) { return cardinal(window, "ZembrikDeskFirstPresent") == 1; }
  void wait_first_present(Window window) {
    ASSERT_TRUE(eventually([&] { return first_presented(window); }, kWindowLimit));
  }
  void send_message(Window window, std::uint32_t message, long value) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = message_type_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = message;
    event.xclient.data.l[1] = value;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }
  std::vector<std::string> input_lines() {
    std::vector<std::string> lines;
    std::ifstream in(folder_ / "input.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Waits until the input log holds `line`.
  bool wait_input(const InputCommand& command, std::chrono::milliseconds limit = 10000ms) {
    const std::string wanted = command_line(command);
    return eventually(
        [&] {
          for (const auto& line : input_lines())
            if (line == wanted) return true;
          return false;
        },
        limit);
  }
  // The input log from the first line equal to `from` on, key and quality commands only.
  std::vector<std::string> keys_from(const InputCommand& from) {
    std::vector<std::string> keys;
    bool on = false;
    for (const auto& line : input_lines()) {
      on = on || line == command_line(from);
      if (on && (line.starts_with("a504") || line.starts_with("a508"))) keys.push_back(line);
    }
    return keys;
  }
  // The screen's own pixels at (x, y), as a screenshot has them: r, g, b.
  std::array<int, 3> pixel_at(int x, int y) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {-1, -1, -1};
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
            static_cast<int>(pixel & 0xFF)};
  }
  std::string title_of(Window window) {
    char* name = nullptr;
    if (!XFetchName(display_, window, &name)) return {};
    std::string title = name;
    XFree(name);
    return title;
  }
  // Whether the viewer presents straight into its window (else through SDL),
  // from its log line of the present parameters.
  bool presents_directly() {
    const std::string line = "呈现参数：渲染器 ";
    EXPECT_TRUE(viewer_->wait_containing(line));
    for (const auto& logged : viewer_->lines())
      if (const auto at = logged.find(line); at != std::string::npos) return logged.compare(at + line.size(), 3, "x11") == 0;
    return false;
  }
  void focus(Window window) { ASSERT_TRUE(xdotool({"windowfocus", "--sync", hex_id(window)})); }

  Display* display_ = nullptr;
  zembrik::testing::TempFolder temp_;
  std::filesystem::path folder_;
  Atom message_type_ = 0;
  std::vector<Window> helpers_;
  std::unique_ptr<ChildProcess> viewer_;
};

TEST_F(ViewerWindowTest, TopLevelWithoutAUsableParent) {
  for (const auto& extra : {std::vector<std::string>{}, std::vector<std::string>{"--embed", "0x7fffff0,0,0,640,480"}}) {
    SCOPED_TRACE(extra.empty() ? "no --embed" : "missing parent");
    start_viewer(extra);
    const Window window = wait_viewer();
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display_, window, &attributes));
    EXPECT_EQ(attributes.width, 1280);
    EXPECT_EQ(attributes.height, 800);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(display_, window, &root, &parent, &children, &count));
    if (children) XFree(children);
    EXPECT_EQ(parent, DefaultRootWindow(display_));
    char* name = nullptr;
    ASSERT_TRUE(eventually([&] { return XFetchName(display_, window, &name) != 0; }));
    EXPECT_TRUE(std::string(name).starts_with("ZembrikShell 远程桌面 — room-1 · 上屏 ")) << name;
    XFree(name);
    EXPECT_EQ(window_pid(window), static_cast<long>(viewer_->pid()));  // how the main window finds it
    if (!extra.empty()) {
      EXPECT_TRUE(viewer_->wait_containing("[desk-view] 父窗口 0x7fffff0 找不到 → 改用顶层窗口"));
    }
    viewer_.reset();
    ASSERT_TRUE(eventually([&] { return !find_viewer(DefaultRootWindow(display_)); }, kWindowLimit));
  }
}

TEST_F(ViewerWindowTest, ChildOfTheGivenParentAtItsRectangle) {
  const Window parent = helper_window(0, 0, 900, 700);
  start_viewer({"--embed", hex_id(parent) + ",10,20,640,480"});
  const Window window = wait_viewer();
  EXPECT_TRUE(viewer_->wait_containing("[desk-view] 以子窗口方式创建：父窗口 hwnd=" + hex_id(parent) +
                                       " 矩形 640x480+10+20（嵌入主窗口的标签页）"));
  EXPECT_TRUE(viewer_->wait_containing("[desk-view] 画面窗口已抬到兄弟里的最上层：实测通过"));
  const auto listed =
      zembrik::testing::run_program({"/usr/bin/xwininfo", "-tree", "-id", hex_id(parent)}, std::chrono::seconds(30));
  ASSERT_TRUE(listed.ok());
  const std::string& tree = listed.out;
  const auto line = tree.find(hex_id(window));
  ASSERT_NE(line, std::string::npos) << tree;
  EXPECT_NE(tree.find("640x480+10+20", line), std::string::npos) << tree;
}

// Leaving fullscreen shrinks the embedded window: its surface is black until
// the next picture, which a still desktop would send only after seconds.
TEST_F(ViewerWindowTest, AResizeAfterThePictureAsksForAKeyframeAtOnce) {
  const Window parent = helper_window(0, 0, 900, 700);
  start_viewer({"--embed", hex_id(parent) + ",0,0,800,600"});
  const Window window = wait_viewer();
  wait_first_present(window);
  const InputCommand keyframe = input_command(InputType::keyframe_request, 0, 0, 0);
  const auto asked = [&] { return std::ranges::count(input_lines(), command_line(keyframe)); };
  const auto before = asked();
  XResizeWindow(display_, window, 640, 480);
  XFlush(display_);
  EXPECT_TRUE(eventually([&] { return asked() > before; }, 5000ms));
}

TEST_F(ViewerWindowTest, ComesBackAboveASiblingThatCoversIt) {
  const Window parent = helper_window(0, 0, 900, 700);
  start_viewer({"--embed", hex_id(parent) + ",0,0,800,600"});
  const Window window = wait_viewer();
  ASSERT_TRUE(viewer_->wait_containing("[desk-view] 画面窗口已抬到兄弟里的最上层：实测通过", kWindowLimit));
  wait_first_present(window);  // the presenter has been set up
  XSetWindowAttributes attributes{};
  const Window sibling = XCreateWindow(display_, parent, 0, 0, 800, 600, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, 0, &attributes);
  XMapRaised(display_, sibling);
  XSync(display_, False);
  EXPECT_TRUE(viewer_->wait_containing("[desk-view] 画面窗口被压到 WebView 之下 → 已重新抬到最上层（第 1 次）", 10000ms))
      << [&] {
           std::string all;
           for (const auto& line : viewer_->lines()) all += line + "\n";
           return all;
         }();
  EXPECT_TRUE(eventually([&] {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display_, parent, &root, &up, &children, &count);
    const bool top = count > 0 && children[count - 1] == window;
    if (children) XFree(children);
    return top;
  }));
}

TEST_F(ViewerWindowTest, ShowsThePictureLetterboxedInItsColours) {
  // This server has no GPU: left to itself the viewer presents straight into
  // the window; SDL's path is the one a GPU machine takes.
  for (const auto& [path, direct] : {std::pair{"", true}, std::pair{"sdl", false}}) {
    SCOPED_TRACE(*path ? path : "automatic");
    const Window parent = helper_window(0, 0, 800, 600);
    start_viewer({"--embed", hex_id(parent) + ",0,0,800,600"}, "640x240",
                 {std::string("ZEMBRIK_VIEWER_RENDERER=") + path});
    const Window window = wait_viewer();
    wait_first_present(window);
    EXPECT_TRUE(viewer_->wait_containing("[desk-view] 首帧已上屏 → 通知宿主（窗口属性 ZembrikDeskFirstPresent）"));
    EXPECT_EQ(presents_directly(), direct);
    if (direct && !has_gpu_device()) {
      // Without a GPU device SDL's OpenGL is not even started: on the CPU its
      // start alone held the window thread for seconds on a busy machine.
      for (const auto& logged : viewer_->lines()) EXPECT_EQ(logged.find("SDL 渲染器"), std::string::npos) << logged;
    }
    // 640×240 in 800×600: 800×300 at the top 150, four bars of 200 pixels.
    ASSERT_EQ(fit_picture_rect(640, 240, 800, 600), (PictureRect{0, 150, 800, 300}));
    struct Probe {
      int x, y;
      int r, g, b;
    };
    const Probe probes[] = {{100, 300, 255, 255, 255}, {300, 300, 255, 0, 0}, {500, 300, 0, 255, 0},
                            {700, 300, 0, 0, 255},     {400, 60, 0, 0, 0},    {400, 540, 0, 0, 0}};
    // The screen's own pixels, as a screenshot has them.
    const auto destroy = [](XImage* image) { XDestroyImage(image); };
    std::unique_ptr<XImage, decltype(destroy)> shot(
        XGetImage(display_, DefaultRootWindow(display_), 0, 0, 800, 600, AllPlanes, ZPixmap), destroy);
    ASSERT_TRUE(shot);
    for (const Probe& p : probes) {
      const unsigned long pixel = XGetPixel(shot.get(), p.x, p.y);
      const int r = static_cast<int>((pixel >> 16) & 0xFF);
      const int g = static_cast<int>((pixel >> 8) & 0xFF);
      const int b = static_cast<int>(pixel & 0xFF);
      SCOPED_TRACE("at " + std::to_string(p.x) + "," + std::to_string(p.y) + ": " + std::to_string(r) + "," +
                   std::to_string(g) + "," + std::to_string(b));
      EXPECT_NEAR(r, p.r, 40);
      EXPECT_NEAR(g, p.g, 40);
      EXPECT_NEAR(b, p.b, 40);
    }
    viewer_.reset();
    ASSERT_TRUE(eventually([&] { return !find_viewer(DefaultRootWindow(display_)); }, kWindowLimit));
  }
}

TEST_F(ViewerWindowTest, DecodesAndPresentsAnH264File) {
  const auto stream = folder_ / "stream.h264";
  ASSERT_TRUE(zembrik::testing::run_program({"/usr/bin/ffmpeg",
                                           "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30",
                                            "-frames:v", "90", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                            "yuv420p", "-f", "h264", "--", stream.string()},
                                           std::chrono::milliseconds(60000))
                  .ok());
  start_viewer({}, stream.string());
  const Window window = wait_viewer();
  wait_first_present(window);
  std::string title;
  EXPECT_TRUE(eventually(
      [&] {
        char* name = nullptr;
        if (!XFetchName(display_, window, &name)) return false;
        title = name;
        XFree(name);
        return title.find("— 320×240 · 上屏 ") != std::string::npos && title.find("上屏 0 帧") == std::string::npos;
      },
      kWindowLimit))
      << title;
}

TEST_F(ViewerWindowTest, FullscreenMessageAndEscapeToTheParent) {
  const Window parent = helper_window(0, 0, 800, 600);
  start_viewer({"--embed", hex_id(parent) + ",0,0,800,600"});
  const Window window = wait_viewer();
  wait_first_present(window);
  send_message(window, 0x8002, 1);
  ASSERT_TRUE(viewer_->wait_containing("[desk] 主窗口全屏状态 → 全屏"));
  focus(window);
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  XEvent event{};
  EXPECT_TRUE(eventually([&] { return XCheckTypedWindowEvent(display_, parent, ClientMessage, &event) == True; },
                         10000ms));
  EXPECT_EQ(event.xclient.message_type, message_type_);
  EXPECT_EQ(event.xclient.data.l[0], 0x8003);

  // Windowed again: Esc goes to the agent. The first one's release stayed
  // here with its press.
  send_message(window, 0x8002, 0);
  ASSERT_TRUE(viewer_->wait_containing("[desk] 主窗口全屏状态 → 窗口化"));
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  EXPECT_TRUE(wait_input(key(0x1B, false)));
  std::vector<std::string> escapes;
  for (const auto& line : input_lines())
    if (line == command_line(key(0x1B, true)) || line == command_line(key(0x1B, false))) escapes.push_back(line);
  EXPECT_EQ(escapes, (std::vector<std::string>{command_line(key(0x1B, true)), command_line(key(0x1B, false))}));
}

TEST_F(ViewerWindowTest, KeysAndClicksBecomeInputCommands) {
  start_viewer({}, "640x480");
  const Window window = wait_viewer();
  wait_first_present(window);
  focus(window);
  // 640×480 in the 1280×800 client area.
  const PictureRect picture = fit_picture_rect(640, 480, 1280, 800);
  const auto [x, y] = normalise_client_point(640, 400, picture);
  ASSERT_TRUE(xdotool({"mousemove", "--window", hex_id(window), "640", "400", "click", "1"}));
  EXPECT_TRUE(wait_input(input_command(InputType::mouse_move, x, y, 0)));
  EXPECT_TRUE(wait_input(input_command(InputType::left_button, 1, x, y)));
  EXPECT_TRUE(wait_input(input_command(InputType::left_button, 0, x, y)));
  ASSERT_TRUE(xdotool({"mousemove", "--window", hex_id(window), "10", "400", "click", "3"}));
  EXPECT_TRUE(wait_input(input_command(InputType::right_button, 1, 0, 0)));
  EXPECT_TRUE(viewer_->wait_containing("[动作] 右键按下 ｜ 此刻屏幕上是第 "));
  ASSERT_TRUE(xdotool({"click", "4", "click", "5"}));
  EXPECT_TRUE(wait_input(input_command(InputType::wheel, 120, 0, 0)));
  EXPECT_TRUE(wait_input(input_command(InputType::wheel, static_cast<std::uint16_t>(-120), 0, 0)));

  // Keys in the order a user presses and releases them.
  ASSERT_TRUE(xdotool({"key", "a", "keydown", "ctrl", "keydown", "alt", "key", "2", "keyup", "alt", "keyup", "ctrl",
                       "key", "F12", "keydown", "shift", "key", "1", "keyup", "shift"}));
  ASSERT_TRUE(wait_input(key(0x10, false)));
  EXPECT_EQ(keys_from(key(0x41, true)),
            (std::vector<std::string>{command_line(key(0x41, true)), command_line(key(0x41, false)),
                                      command_line(key(0x11, true)), command_line(key(0x12, true)),
                                      command_line(input_command(InputType::quality_preset, 2, 0, 0)),
                                      command_line(key(0x12, false)), command_line(key(0x11, false)),
                                      command_line(key(0x10, true)), command_line(key(0x31, true)),
                                      command_line(key(0x31, false)), command_line(key(0x10, false))}));
  EXPECT_TRUE(viewer_->wait_containing("[画质] 档位 均衡 → 均衡（已下发 T_QUALITY）"));
}

// Letters beyond ASCII: a German layout's ä, ö, ü and ß go by their place
// (the codes a US layout has there); a character no key code names is kept
// here, and the viewer says so once.
TEST_F(ViewerWindowTest, KeysOfOtherLayoutsGoByTheirPlace) {
  ASSERT_TRUE(zembrik::testing::run_program({"/usr/bin/setxkbmap", "de"}, std::chrono::seconds(30)).ok());
  struct UsAgain {
    ~UsAgain() { (void)zembrik::testing::run_program({"/usr/bin/setxkbmap", "us"}, std::chrono::seconds(30)); }
  } us_again;
  start_viewer({}, "640x480");
  const Window window = wait_viewer();
  wait_first_present(window);
  focus(window);
  ASSERT_TRUE(xdotool({"key", "a", "adiaeresis", "odiaeresis", "udiaeresis", "ssharp", "minus"}));
  ASSERT_TRUE(wait_input(key(0xBF, false)));
  std::vector<std::string> expected;
  for (const std::uint16_t vk : std::initializer_list<std::uint16_t>{0x41, 0xDE, 0xBA, 0xDB, 0xBD, 0xBF})
    for (const bool down : {true, false}) expected.push_back(command_line(key(vk, down)));
  EXPECT_EQ(keys_from(key(0x41, true)), expected);

  // Back to a US layout, with é on a key of its own that has no place in it.
  ASSERT_TRUE(zembrik::testing::run_program({"/usr/bin/setxkbmap", "us"}, std::chrono::seconds(30)).ok());
  ASSERT_TRUE(
      zembrik::testing::run_program({"/usr/bin/xmodmap", "-e", "keycode 97 = eacute"}, std::chrono::seconds(30)).ok());
  ASSERT_TRUE(xdotool({"key", "eacute", "eacute"}));
  const std::string told = "「é」这个键没法传给被控端";
  EXPECT_TRUE(viewer_->wait_containing(told));
  ASSERT_TRUE(xdotool({"key", "b"}));
  ASSERT_TRUE(wait_input(key(0x42, false)));
  std::size_t times = 0;
  for (const auto& line : viewer_->lines()) times += line.find(told) != std::string::npos;
  EXPECT_EQ(times, 1u) << "said once";
  // The host's pane is told the character on the window.
  EXPECT_EQ(cardinal(window, "ZembrikDeskUnsendableKey"), 0xE9);
}

TEST_F(ViewerWindowTest, FocusLossReleasesHeldKeys) {
  const Window other = helper_window(0, 0, 100, 100);
  start_viewer({}, "640x480");
  const Window window = wait_viewer();
  wait_first_present(window);
  focus(window);
  ASSERT_TRUE(xdotool({"keydown", "a", "keydown", "b"}));
  ASSERT_TRUE(wait_input(key(0x42, true)));
  focus(other);
  ASSERT_TRUE(wait_input(key(0x42, false)));
  EXPECT_EQ(keys_from(key(0x41, true)),
            (std::vector<std::string>{command_line(key(0x41, true)), command_line(key(0x42, true)),
                                      command_line(key(0x41, false)), command_line(key(0x42, false))}));
  ASSERT_TRUE(xdotool({"keyup", "a", "keyup", "b"}));
}

// A window manager's shortcuts take keys from the viewer: Super+E and
// Alt+Tab by a passive grab, the switcher then holding the keyboard until Alt
// goes up. Whether the viewer has the focus itself or gets keys through its
// parent's (under the pointer), each press sent goes up once, and no release
// goes without its press.
TEST_F(ViewerWindowTest, KeysAWindowManagerTakesGoUpOnceWithTheirPress) {
  const Window root = DefaultRootWindow(display_);
  const int tab = XKeysymToKeycode(display_, XStringToKeysym("Tab"));
  const int e = XKeysymToKeycode(display_, XStringToKeysym("e"));
  for (const bool embedded : {false, true}) {
    SCOPED_TRACE(embedded ? "keys through the parent's focus" : "the viewer's own focus");
    const Window parent = helper_window(0, 0, 800, 600);
    start_viewer(embedded ? std::vector<std::string>{"--embed", hex_id(parent) + ",0,0,800,600"} : std::vector<std::string>{},
                 "640x480");
    const Window window = wait_viewer();
    wait_first_present(window);
    ASSERT_TRUE(xdotool({"mousemove", "--window", hex_id(window), "400", "300"}));
    focus(embedded ? parent : window);
    XGrabKey(display_, e, Mod4Mask, root, True, GrabModeAsync, GrabModeAsync);
    XGrabKey(display_, tab, Mod1Mask, root, True, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    ASSERT_TRUE(xdotool({"keydown", "super", "key", "e", "keyup", "super", "keydown", "alt"}));
    ASSERT_TRUE(wait_input(key(0x12, true)));
    ASSERT_TRUE(xdotool({"keydown", "Tab"}));
    // The switcher: the keyboard is ours until Alt goes up.
    ASSERT_EQ(XGrabKeyboard(display_, root, True, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XSync(display_, False);
    ASSERT_TRUE(xdotool({"keyup", "Tab", "keyup", "alt"}));
    XUngrabKeyboard(display_, CurrentTime);
    XUngrabKey(display_, AnyKey, AnyModifier, root);
    XSync(display_, False);
    focus(embedded ? parent : window);
    ASSERT_TRUE(xdotool({"key", "b"}));
    ASSERT_TRUE(wait_input(key(0x42, false)));
    EXPECT_EQ(keys_from(key(0x5B, true)),
              (std::vector<std::string>{command_line(key(0x5B, true)), command_line(key(0x5B, false)),
                                        command_line(key(0x12, true)), command_line(key(0x12, false)),
                                        command_line(key(0x42, true)), command_line(key(0x42, false))}));
    viewer_.reset();
    std::filesystem::remove(folder_ / "input.log");
  }
}

// Counts of pure white and pure black among every other pixel of the
// screen's top-left 800×600.
std::pair<int, int> white_and_black(Display* display) {
  const auto destroy = [](XImage* image) { XDestroyImage(image); };
  std::unique_ptr<XImage, decltype(destroy)> shot(
      XGetImage(display, DefaultRootWindow(display), 0, 0, 800, 600, AllPlanes, ZPixmap), destroy);
  if (!shot) return {0, 0};
  int white = 0;
  int black = 0;
  for (int y = 0; y < 600; y += 2)
    for (int x = 0; x < 800; x += 2) {
      const unsigned long pixel = XGetPixel(shot.get(), x, y) & 0xFFFFFF;
      white += pixel == 0xFFFFFF;
      black += pixel == 0;
    }
  return {white, black};
}

// Embedded, the viewer keeps its window cut away until the first picture, so
// the page under it shows what the wait is for: no waiting screen of its own.
TEST_F(ViewerWindowTest, EmbeddedItLetsThePageShowUntilTheFirstPicture) {
  const Window parent = helper_window(0, 0, 800, 600);
  start_viewer({"--embed", hex_id(parent) + ",0,0,800,600"}, "");  // nothing to decode
  const Window window = wait_viewer();
  EXPECT_TRUE(viewer_->wait_containing("[面板读数] 吞吐：到达 0/秒 → 解码 0/秒 → 上屏 0/秒 ｜ 泵 ", kWindowLimit));
  // The window ticks (its title follows the cursor's state) while the helper's white stays whole.
  EXPECT_TRUE(eventually(
      [&] { return title_of(window).find("系统箭头（还没收到光标形状（带外通道 / 被控端太老））") != std::string::npos; },
      kWindowLimit))
      << title_of(window);
  const auto counts = white_and_black(display_);
  EXPECT_EQ(counts.first, 400 * 300) << counts.second << " black";
  EXPECT_FALSE(first_presented(window));
}

TEST_F(ViewerWindowTest, WithoutARendererTheWaitingScreenStays) {
  const Window parent = helper_window(0, 0, 800, 600);
  // SDL's path, whose dummy video driver cannot take our window: no renderer.
  start_viewer({"--embed", hex_id(parent) + ",0,0,800,600"}, "640x240",
               {"SDL_VIDEODRIVER=dummy", "ZEMBRIK_VIEWER_RENDERER=sdl"});
  const Window window = wait_viewer();
  EXPECT_TRUE(viewer_->wait_containing("SDL 渲染器创建失败: ", kWindowLimit));
  std::pair<int, int> counts;
  EXPECT_TRUE(eventually(
      [&] {
        counts = white_and_black(display_);
        return counts.second > 100000 && counts.first > 100 && counts.first < 20000;
      },
      kWindowLimit))
      << counts.first << " white, " << counts.second << " black";
  EXPECT_FALSE(first_presented(window));
}

TEST_F(ViewerWindowTest, DrawsTheAgentsArrowOverThePicture) {
  for (const auto& [path, direct] : {std::pair{"x11", true}, std::pair{"sdl", false}}) {
    SCOPED_TRACE(path);
    const Window parent = helper_window(0, 0, 800, 600);
    // 640×480 fills 800×600 at a scale of 1.25; the 16-pixel arrow is drawn
    // 32 pixels wide (f = 1.6) with its tip at (400, 300), over the green bar.
    start_viewer({"--embed", hex_id(parent) + ",0,0,800,600"}, "640x480",
                 {"ZEMBRIK_VIEWER_TEST_CURSOR=320,240", std::string("ZEMBRIK_VIEWER_RENDERER=") + path});
    const Window window = wait_viewer();
    wait_first_present(window);
    EXPECT_EQ(presents_directly(), direct);
    EXPECT_TRUE(eventually([&] { return title_of(window).find(" · 远端箭头 · ") != std::string::npos; }, kWindowLimit))
        << title_of(window);
    struct Probe {
      int x, y;
      std::array<int, 3> rgb;
    };
    const Probe probes[] = {{403, 324, {255, 0, 0}}, {428, 304, {0, 255, 0}}, {380, 324, {255, 0, 0}}};
    // The last probe lies left of the arrow on the red bar.
    EXPECT_TRUE(eventually(
        [&] {
          for (const Probe& p : probes) {
            const auto got = pixel_at(p.x, p.y);
            for (int c = 0; c < 3; ++c)
              if (std::abs(got[c] - p.rgb[c]) > 40) return false;
          }
          return true;
        },
        kWindowLimit))
        << [&] {
             std::string all;
             for (const Probe& p : probes) {
               const auto got = pixel_at(p.x, p.y);
               all += std::to_string(p.x) + "," + std::to_string(p.y) + ": " + std::to_string(got[0]) + "," +
                      std::to_string(got[1]) + "," + std::to_string(got[2]) + "\n";
             }
             return all;
           }();
    viewer_.reset();
    ASSERT_TRUE(eventually([&] { return !find_viewer(DefaultRootWindow(display_)); }, kWindowLimit));
  }
}

}  // namespace
}  // namespace corvix::viewer
