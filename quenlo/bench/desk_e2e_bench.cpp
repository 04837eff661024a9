// The desk-e2e benchmark: two private 1920x1080 Xvfb screens, the agent's and
// the viewer's. 100 changes of a 640x480 block on the agent's screen, each
// timed from the moment its X server has drawn it until the changed colour
// shows at the block's place on the viewer's screen:
//   ours    `quenlo desk-host` → the loopback relay → a desk tab of the
//           `corvix` desktop window (its embedded viewer decodes and presents);
//   anchor  FFmpeg's x11grab → libx264 (ultrafast, zerolatency, only the
//           pictures grabbed) → TCP → FFmpeg decoding to raw pictures that the
//           benchmark reads (it presents nothing: FFmpeg's SDL window cannot
//           keep up with 1080p on Xvfb, so the anchor is spared the
//           presenting that ours does).
// p50 and p99 of each, in the same run.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_children.h"
#include "bench_timing.h"
#include "platform/x11_connection.h"
#include "tests/support/temp_folder.h"

namespace quenlo::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
constexpr const char* kName = "desk-e2e";
constexpr int kChanges = 100;
constexpr auto kSettle = 150ms;  // between a change's arrival and the next change
constexpr auto kArrivalLimit = 10s;
constexpr int kTolerance = 40;  // per channel: the codecs' colour error on a flat block
constexpr const char* kRoom = "benchroom";
constexpr const char* kTicket = "bench-ticket";

struct Colour {
  int r, g, b;
};
constexpr xcb_rectangle_t kBlock{400, 200, 640, 480};
// Consecutive colours differ strongly in every pass; the first marks the block for calibration.
constexpr std::array<Colour, 6> kPalette{{{230, 30, 230}, {30, 200, 60}, {230, 220, 40}, {40, 60, 230},
                                         {240, 240, 240}, {230, 30, 30}}};

// Children that the run ends itself, also when it gives up.
std::mutex children_mutex;
std::vector<pid_t> children;  // a negative entry is a process group

pid_t keep(pid_t pid, bool group = false) {
  std::lock_guard lock(children_mutex);
  if (pid > 0) children.push_back(group ? -pid : pid);
  return pid;
}

void end_child(pid_t pid) {
  std::lock_guard lock(children_mutex);
  for (auto it = children.begin(); it != children.end(); ++it) {
    if (*it != pid && *it != -pid) continue;
    end_process(pid, *it < 0);  // a group: the viewer outlives the desktop program
    children.erase(it);
    return;
  }
}

std::optional<zembrik::testing::TempFolder> scratch_folder;  // removed by end_all(): the run ends with _Exit
fs::path scratch;
// With DESK_E2E_KEEP set the scratch folder stays, logs and all, and its path is told.
bool keep_scratch = false;

void end_all() {
  std::vector<pid_t> left;
  {
    std::lock_guard lock(children_mutex);
    left = children;
  }
  for (auto it = left.rbegin(); it != left.rend(); ++it) end_child(*it < 0 ? -*it : *it);
  std::lock_guard lock(children_mutex);
  if (keep_scratch && !scratch.empty())
    std::fprintf(stderr, "%s: the run's logs are kept in %s\n", kName, scratch.c_str());
  else
    scratch_folder.reset();
}

[[noreturn]] void stop(const std::string& why) {
  end_all();
  corvix::bench::fail(kName, why);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

template <class F>
void wait_until(const std::string& what, F condition, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > end) stop("no " + what + " within " + std::to_string(limit.count()) + " s");
    std::this_thread::sleep_for(50ms);
  }
}

int log_file(const std::string& name) {
  const int fd = ::open((scratch / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) stop("cannot write " + name);
  return fd;
}

// A private Xvfb that the run ends with its other children; its display name.
std::string start_screen() {
  Child server;
  const std::string display = start_xvfb(server, kName);
  keep(std::exchange(server.pid, -1));
  return display;
}

// One X connection: draws on its root, or reads pixels of its screen.
class Screen {
 public:
  explicit Screen(std::string display)
      : display_(std::move(display)), x11_(open(display_)), c_(x11_.get()), screen_(&x11_.screen()) {
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, screen_->root, 0, nullptr);
  }
  const std::string& display() const { return display_; }

  // Fills the block; returns once the server has drawn it.
  Clock::time_point fill_block(Colour colour) {
    const std::uint32_t pixel = static_cast<std::uint32_t>(colour.r << 16 | colour.g << 8 | colour.b);
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &pixel);
    xcb_poly_fill_rectangle(c_, screen_->root, gc_, 1, &kBlock);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return Clock::now();
  }

  // The screen's pixels in a rectangle, 4 bytes each (B, G, R, unused).
  std::vector<std::uint8_t> pixels(int x, int y, int w, int h) {
    auto* reply = xcb_get_image_reply(
        c_,
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                      ~0u),
        nullptr);
    if (!reply) return {};
    const std::uint8_t* data = xcb_get_image_data(reply);
    std::vector<std::uint8_t> out(data, data + xcb_get_image_data_length(reply));
    std::free(reply);
    return out;
  }

  static bool near(const std::uint8_t* p, Colour c) {
    return std::abs(p[2] - c.r) <= kTolerance && std::abs(p[1] - c.g) <= kTolerance &&
           std::abs(p[0] - c.b) <= kTolerance;
  }

  // Where the colour covers the screen: the middle of its pixels, or none.
  std::optional<std::pair<int, int>> find(Colour colour) {
    const int w = screen_->width_in_pixels;
    const int h = screen_->height_in_pixels;
    const auto all = pixels(0, 0, w, h);
    if (all.size() < static_cast<std::size_t>(w) * h * 4) return std::nullopt;
    std::vector<int> xs, ys;
    for (int y = 0; y < h; y += 4)
      for (int x = 0; x < w; x += 4)
        if (near(&all[(static_cast<std::size_t>(y) * w + x) * 4], colour)) {
          xs.push_back(x);
          ys.push_back(y);
        }
    if (xs.size() < 200) return std::nullopt;  // a block, not a few stray pixels
    std::nth_element(xs.begin(), xs.begin() + xs.size() / 2, xs.end());
    std::nth_element(ys.begin(), ys.begin() + ys.size() / 2, ys.end());
    return std::pair{xs[xs.size() / 2], ys[ys.size() / 2]};
  }

  std::string colour_at(std::pair<int, int> at) {
    const auto p = pixels(at.first, at.second, 1, 1);
    if (p.size() < 3) return "nothing";
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", p[2], p[1], p[0]);
    return text;
  }

  bool shows(std::pair<int, int> at, Colour colour) {
    const auto p = pixels(at.first - 1, at.second - 1, 3, 3);
    return p.size() >= 36 && near(&p[16], colour);  // the middle one of 3x3
  }

 private:
  static platform::X11Connection open(const std::string& display) {
    auto connected = platform::X11Connection::open(display);
    if (!connected) stop("cannot open " + display);
    return std::move(connected).value();
  }

  std::string display_;
  platform::X11Connection x11_;
  xcb_connection_t* c_;
  const xcb_screen_t* screen_;
  xcb_gcontext_t gc_ = 0;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

using Shows = std::function<bool(Colour)>;

// Waits until the carried picture shows the block in its first colour.
void calibrate(Screen& agent, const std::function<bool()>& found, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  for (int i = 1; !found(); ++i) {
    if (Clock::now() > end) stop("the block never showed on the viewer's side");
    // Repaint now and then: a path that starts late still gets a change to carry.
    if (i % 10 == 0) {
      agent.fill_block(kPalette[1]);
      std::this_thread::sleep_for(100ms);
      agent.fill_block(kPalette[0]);
    }
    std::this_thread::sleep_for(200ms);
  }
}

// `side` names the path measured in a failure; `seen` tells what its far end shows.
std::vector<double> measure(const char* side, Screen& agent, const Shows& shows,
                            const std::function<std::string()>& seen) {
  std::vector<double> latencies;
  for (int i = 1; i <= kChanges; ++i) {
    std::this_thread::sleep_for(kSettle);
    const Colour colour = kPalette[static_cast<std::size_t>(i) % kPalette.size()];
    const auto drawn = agent.fill_block(colour);
    while (!shows(colour)) {
      if (Clock::now() - drawn > kArrivalLimit)
        stop(std::string(side) + ": change " + std::to_string(i) + " never arrived (the far side shows " + seen() +
             ")");
      std::this_thread::sleep_for(200us);
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - drawn).count());
  }
  return latencies;
}

// WebKit confines its web processes with bubblewrap; where that cannot make a
// sandbox, the desktop window's page runs unconfined (as under with-xvfb.sh).
bool sandbox_works() {
  const pid_t pid = spawn({"/usr/bin/bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc",
                           "--unshare-all", "true"});
  if (pid <= 0) return false;
  const std::optional<int> status = wait_exit(pid, std::chrono::seconds(10));
  if (!status) end_process(pid);
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

std::pair<int, int> relay_ports() {
  const fs::path folder = scratch / "relay";
  fs::create_directory(folder);
  const int out = log_file("relay.events");
  keep(spawn({"/usr/bin/python3", RELAY_SCRIPT, folder.string()},
             SpawnOptions{.stdout_fd = out, .env = {std::string("ZEMBRIK_RELAY_QUIC=") + RELAY_QUIC}}));
  ::close(out);
  std::string ready;
  wait_until("relay", [&] {
    std::istringstream lines(read_file(scratch / "relay.events"));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("ready ", 0) == 0) ready = line;
    return !ready.empty();
  }, 30s);
  auto port_of = [&](const std::string& key) {
    const auto at = ready.find("\"" + key + "\": ");
    if (at == std::string::npos) stop("the relay did not tell its " + key + " port");
    return std::stoi(ready.substr(at + key.size() + 4));
  };
  return {port_of("tcp"), port_of("ws")};
}

pid_t start_agent(const std::string& display, int tcp_port) {
  const fs::path folder = scratch / "agent";
  fs::create_directory(folder);
  fs::copy_file(QUENLO_BINARY, folder / "quenlo");
  fs::copy_file(scratch / "relay" / "ca.pem", folder / "_proto_relay_ca.pem");
  int ticket[2];
  if (::pipe2(ticket, O_CLOEXEC) != 0) stop("pipe");
  const int out = log_file("agent.out");
  const pid_t pid = keep(spawn({(folder / "quenlo").string(), "desk-host", "--relay",
                                "127.0.0.1:" + std::to_string(tcp_port), "--room", kRoom, "--token", "-", "--secs",
                                "900", "--ready-file", (folder / "ready").string()},
                               SpawnOptions{.stdin_fd = ticket[0], .stdout_fd = out, .env = {"DISPLAY=" + display}}));
  ::close(out);
  ::close(ticket[0]);
  const std::string line = std::string(kTicket) + "\n";  // never on the command line
  if (::write(ticket[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) stop("cannot hand the ticket");
  ::close(ticket[1]);
  return pid;
}

pid_t start_desk_tab(const std::string& display, int ws_port) {
  std::vector<std::string> env{"DISPLAY=" + display};
  for (const char* name : {"home", "data", "config", "cache", "runtime", "tmp"}) {
    fs::create_directory(scratch / name);
    fs::permissions(scratch / name, fs::perms::owner_all);
  }
  env.push_back("HOME=" + (scratch / "home").string());
  env.push_back("XDG_DATA_HOME=" + (scratch / "data").string());
  env.push_back("XDG_CONFIG_HOME=" + (scratch / "config").string());
  env.push_back("XDG_CACHE_HOME=" + (scratch / "cache").string());
  env.push_back("XDG_RUNTIME_DIR=" + (scratch / "runtime").string());
  // The Secret Service's throwaway home too: a group that outlives its grace
  // is ended with SIGKILL, and its own clean-up never runs.
  env.push_back("TMPDIR=" + (scratch / "tmp").string());
  env.push_back("ZEMBRIK_PAGE_QUERY=e2e=desk&port=" + std::to_string(ws_port) + "&room=" + kRoom +
                "&ticket=" + kTicket);
  env.push_back("WAYLAND_DISPLAY=");
  if (!sandbox_works()) env.push_back("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1");
  const int out = log_file("corvix.log");
  // With a Secret Service, as on a desktop: the tab's ticket is saved there.
  const pid_t pid = keep(spawn({"/bin/sh", SECRET_SERVICE_SCRIPT, CORVIX_BINARY},
                               SpawnOptions{.stdout_fd = out, .env = env, .own_group = true}),
                         true);
  ::close(out);
  if (pid < 0) stop("cannot start corvix");
  return pid;
}

void wait_for_log(const std::string& what, const std::string& line) {
  wait_until(what, [&] { return read_file(scratch / "corvix.log").find(line) != std::string::npos; }, 120s);
}

std::vector<double> run_ours(Screen& agent, Screen& viewer) {
  const auto [tcp_port, ws_port] = relay_ports();
  agent.fill_block(kPalette[0]);
  // The agent ends a session that no viewer has joined within 15 s, and the
  // desktop program may take longer than that to open its tab: the agent
  // starts once the tab's viewer has.
  const pid_t app = start_desk_tab(viewer.display(), ws_port);
  wait_for_log("desk viewer", "[desk-view] 独立观看器启动");
  const pid_t host = start_agent(agent.display(), tcp_port);
  wait_for_log("live desk tab", "desk-e2e: pane connected live");
  std::optional<std::pair<int, int>> at;
  calibrate(agent, [&] { return (at = viewer.find(kPalette[0])).has_value(); }, 60s);
  auto latencies = measure("ours", agent, [&](Colour c) { return viewer.shows(*at, c); },
                           [&] { return viewer.colour_at(*at); });
  end_child(app);
  end_child(host);
  return latencies;
}

int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    stop("no free port");
  ::close(s);
  return ntohs(a.sin_port);
}

bool listening(int port) {
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X ", port);
  std::istringstream lines(read_file("/proc/net/tcp"));
  for (std::string line; std::getline(lines, line);)
    if (line.find(wanted) != std::string::npos && line.find(" 0A ") != std::string::npos) return true;
  return false;
}

// The anchor's decoded pictures, cut to a few pixels in the block's middle,
// arrive as raw RGB on a pipe; the newest middle pixel is kept.
class RawProbe {
 public:
  static constexpr int kSide = 8;
  explicit RawProbe(int fd) : fd_(fd), reader_([this] { read_all(); }) {}
  ~RawProbe() {
    reader_.join();
    ::close(fd_);
  }
  bool shows(Colour c) const {
    const std::uint32_t p = pixel_.load();
    const std::uint8_t bgr[3]{static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                              static_cast<std::uint8_t>(p >> 16)};
    return pictures_.load() > 0 && Screen::near(bgr, c);
  }
  // The newest pixel, how many pictures came and how long ago the last one did.
  std::string seen() const {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        Clock::now().time_since_epoch() - Clock::duration(last_at_.load()));
    char text[96];
    std::snprintf(text, sizeof text, "#%06x after %llu pictures, the last %lld ms ago", pixel_.load() & 0xFFFFFFu,
                  static_cast<unsigned long long>(pictures_.load()), static_cast<long long>(since.count()));
    return text;
  }

 private:
  void read_all() {
    std::array<std::uint8_t, kSide * kSide * 3> picture{};
    std::size_t have = 0;
    for (;;) {
      const ssize_t got = ::read(fd_, picture.data() + have, picture.size() - have);
      if (got <= 0) return;
      have += static_cast<std::size_t>(got);
      if (have < picture.size()) continue;
      const std::uint8_t* m = &picture[(kSide / 2 * kSide + kSide / 2) * 3];
      pixel_ = static_cast<std::uint32_t>(m[0]) << 16 | static_cast<std::uint32_t>(m[1]) << 8 | m[2];
      last_at_ = Clock::now().time_since_epoch().count();
      ++pictures_;
      have = 0;
    }
  }
  int fd_;
  std::atomic<std::uint32_t> pixel_{0};
  std::atomic<std::uint64_t> pictures_{0};
  std::atomic<Clock::rep> last_at_{0};
  std::thread reader_;
};

std::vector<double> run_ffmpeg(Screen& agent) {
  const int port = free_port();
  const std::string url = "tcp://127.0.0.1:" + std::to_string(port);
  int raw[2];
  if (::pipe2(raw, O_CLOEXEC) != 0) stop("pipe");
  const int receiver_log = log_file("ffmpeg-receiver.log");
  // The block's middle on the agent's screen, where the probe's pixels are cut out.
  const std::string crop = "crop=" + std::to_string(RawProbe::kSide) + ":" + std::to_string(RawProbe::kSide) + ":" +
                           std::to_string(kBlock.x + kBlock.width / 2 - RawProbe::kSide / 2) + ":" +
                           std::to_string(kBlock.y + kBlock.height / 2 - RawProbe::kSide / 2);
  const pid_t receiver = keep(spawn({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-fflags", "nobuffer",
                                     "-flags", "low_delay", "-probesize", "32", "-analyzeduration", "0", "-f", "h264",
                                     "-i", url + "?listen=1", "-fps_mode", "passthrough", "-vf", crop, "-pix_fmt",
                                     "rgb24", "-f", "rawvideo", "pipe:1"},
                                    SpawnOptions{.stdout_fd = raw[1], .stderr_fd = receiver_log, .env = {}}));
  ::close(raw[1]);
  ::close(receiver_log);
  RawProbe probe(raw[0]);
  wait_until("listening FFmpeg receiver", [port] { return listening(port); }, 30s);
  agent.fill_block(kPalette[0]);
  const int sender_log = log_file("ffmpeg-sender.log");
  // Only the pictures grabbed go out: at a constant rate FFmpeg repeats the
  // last one whenever the grab falls behind, and on a loaded machine those
  // repeats starve the grab and outrun the receiver, whose pictures then lag
  // further and further behind.
  const pid_t sender = keep(spawn({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-framerate",
                                   "60", "-video_size", "1920x1080", "-i", agent.display(), "-c:v", "libx264",
                                   "-preset", "ultrafast", "-tune", "zerolatency", "-fps_mode", "passthrough", "-f",
                                   "h264", url},
                                  SpawnOptions{.stdout_fd = sender_log, .env = {}}));
  ::close(sender_log);
  calibrate(agent, [&] { return probe.shows(kPalette[0]); }, 60s);
  auto latencies = measure("anchor", agent, [&](Colour c) { return probe.shows(c); }, [&] { return probe.seen(); });
  end_child(sender);
  end_child(receiver);
  return latencies;
}

}  // namespace
}  // namespace quenlo::bench

int main() {
  using namespace quenlo::bench;
  std::thread([] {
    std::this_thread::sleep_for(12min);
    stop("it did not finish within 12 min");
  }).detach();
  keep_scratch = std::getenv("DESK_E2E_KEEP") != nullptr;
  scratch_folder.emplace();
  if (scratch_folder->path().empty()) corvix::bench::fail(kName, "no scratch folder");
  scratch = scratch_folder->path();
  Screen agent(start_screen());
  Screen viewer(start_screen());
  const auto anchor = run_ffmpeg(agent);
  const auto ours = run_ours(agent, viewer);
  end_all();
  std::printf("%s: p99 ours %.1f ms, anchor %.1f ms (%d changes each)\n", kName, percentile(ours, 0.99),
              percentile(anchor, 0.99), kChanges);
  // The last line: the medians.
  corvix::bench::report(kName, {percentile(ours, 0.5), percentile(anchor, 0.5), ours, anchor});
  std::fflush(stdout);
  std::_Exit(0);
}
