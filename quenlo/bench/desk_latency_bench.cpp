// The desk-latency benchmark: on a private 1920x1080 Xvfb, 100 changes of a
// textured 640x480 block, each timed from the moment the X server has drawn
// it until the encoded picture that carries it arrives at a TCP receiver:
// our push session (capture, conversion, encoder pipeline, sender) in plain
// push mode, against FFmpeg's x11grab → libx264 (ultrafast, zerolatency) →
// tcp:// on the same screen in the same run. p50 and p99 of each.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <streambuf>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_children.h"
#include "bench_timing.h"
#include "platform/x11_connection.h"
#include "push/push_session.h"

namespace quenlo::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
constexpr const char* kName = "desk-latency";
constexpr int kChanges = 100;
// Bytes after a change that mean its picture arrived: far above what an
// unchanged picture costs either encoder.
constexpr std::size_t kChangeBytes = 4000;
constexpr auto kSettle = 150ms;  // between a change's arrival and the next change
constexpr auto kArrivalLimit = 3s;

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

// A listening socket on loopback; accept() takes its one connection.
class Receiver {
 public:
  Receiver() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 1) != 0)
      corvix::bench::fail(kName, "cannot listen");
    socklen_t length = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~Receiver() {
    if (peer_ >= 0) ::close(peer_);
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }
  void accept(std::chrono::seconds limit) {
    pollfd fd{listener_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(limit.count() * 1000)) != 1) corvix::bench::fail(kName, "no connection came");
    peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  // Bytes that arrived within `wait`; 0 after it passed without any.
  std::size_t read_for(std::chrono::milliseconds wait) {
    pollfd fd{peer_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(wait.count())) != 1) return 0;
    char buffer[65536];
    const ssize_t got = ::recv(peer_, buffer, sizeof buffer, 0);
    if (got <= 0) corvix::bench::fail(kName, "the sender closed the stream");
    return static_cast<std::size_t>(got);
  }
  // Reads what arrives for `period`: FFmpeg sends every picture, changed or not.
  void drain(std::chrono::milliseconds period) {
    const auto end = Clock::now() + period;
    for (auto now = Clock::now(); now < end; now = Clock::now())
      read_for(std::chrono::duration_cast<std::chrono::milliseconds>(end - now) + 1ms);
  }

 private:
  int listener_ = -1;
  int peer_ = -1;
  std::uint16_t port_ = 0;
};

// Draws textured blocks on the root window and waits until the server has.
class Painter {
 public:
  explicit Painter(const std::string& display) : x11_(open(display)), c_(x11_.get()), screen_(&x11_.screen()) {
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, screen_->root, 0, nullptr);
  }
  // A new pattern of 16×16 squares in random colours; returns once drawn.
  Clock::time_point change() {
    for (int y = 0; y < 480; y += 16) {
      for (int x = 0; x < 640; x += 16) {
        const std::uint32_t colour = random_() & 0xFFFFFF;
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t r{static_cast<std::int16_t>(400 + x), static_cast<std::int16_t>(200 + y), 16, 16};
        xcb_poly_fill_rectangle(c_, screen_->root, gc_, 1, &r);
      }
    }
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return Clock::now();
  }

 private:
  static platform::X11Connection open(const std::string& display) {
    auto connected = platform::X11Connection::open(display);
    if (!connected) corvix::bench::fail(kName, "cannot open " + display);
    return std::move(connected).value();
  }

  platform::X11Connection x11_;
  xcb_connection_t* c_;
  const xcb_screen_t* screen_;
  xcb_gcontext_t gc_;
  std::mt19937 random_{415};
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Each change until its picture's bytes arrived, in milliseconds.
std::vector<double> measure(Receiver& receiver, Painter& painter) {
  std::vector<double> latencies;
  for (int i = 0; i < kChanges; ++i) {
    receiver.drain(kSettle);
    const auto drawn = painter.change();
    std::size_t bytes = 0;
    while (bytes < kChangeBytes) {
      const std::size_t got = receiver.read_for(1000ms);
      if (got == 0 && Clock::now() - drawn > kArrivalLimit) corvix::bench::fail(kName, "a change never arrived");
      bytes += got;
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - drawn).count());
  }
  return latencies;
}

std::vector<double> run_ours(const std::string& display, Painter& painter) {
  Receiver receiver;
  static std::atomic<bool> stopped{false}, stopped_by_user{false};
  static const std::atomic<bool> freeze{false};
  static service::CaptureCounters counters;
  push::PushSessionArgs args;
  args.deadline = Clock::now() + 10min;
  args.target_text = "127.0.0.1:" + std::to_string(receiver.port());
  ::setenv("DISPLAY", display.c_str(), 1);
  std::thread session([&] { push::run_push_session(args, {stopped, stopped_by_user, freeze, counters}); });
  receiver.accept(60s);
  receiver.drain(500ms);
  auto latencies = measure(receiver, painter);
  stopped = true;
  session.join();
  return latencies;
}

std::vector<double> run_ffmpeg(const std::string& display, Painter& painter) {
  Receiver receiver;
  Child ffmpeg;
  ffmpeg.pid = spawn({"/usr/bin/ffmpeg",
                      "-nostdin",
                      "-loglevel",
                      "error",
                      "-f",
                      "x11grab",
                      "-framerate",
                      "60",
                      "-video_size",
                      "1920x1080",
                      "-i",
                      display,
                      "-c:v",
                      "libx264",
                      "-preset",
                      "ultrafast",
                      "-tune",
                      "zerolatency",
                      "-f",
                      "h264",
                      "tcp://127.0.0.1:" + std::to_string(receiver.port())});
  if (ffmpeg.pid < 0) corvix::bench::fail(kName, "cannot start ffmpeg");
  receiver.accept(60s);
  receiver.drain(500ms);
  return measure(receiver, painter);
}

}  // namespace
}  // namespace quenlo::bench

int main() {
  using namespace quenlo::bench;
  corvix::bench::give_up_after(kName, std::chrono::minutes(10));
  Child server;
  const std::string display = start_xvfb(server, kName);
  Painter painter(display);
  // The session's own log lines would drown the figures.
  NullBuffer quiet;
  std::cout.rdbuf(&quiet);
  const auto anchor = run_ffmpeg(display, painter);
  const auto ours = run_ours(display, painter);
  std::printf("%s: p99 ours %.1f ms, anchor %.1f ms (%d changes each)\n", kName, percentile(ours, 0.99),
              percentile(anchor, 0.99), kChanges);
  // The last line: the medians.
  corvix::bench::report(kName, {percentile(ours, 0.5), percentile(anchor, 0.5), ours, anchor});
  std::fflush(stdout);
  // _Exit runs no destructors: the X server is ended here.
  end_process(std::exchange(server.pid, -1));
  std::_Exit(0);
}
