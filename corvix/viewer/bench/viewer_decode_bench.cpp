// The viewer's picture path: an H.264 stream of 600 pictures at 1920×1080
// through the decoder thread and the presenter into a window, against
// ffmpeg decoding the same stream to nothing, side by side in the same run.
// Every picture is decoded and presented on our side, as ffmpeg decodes every
// picture. Also prints the time from a picture leaving the decoder to its
// present, over those rounds and over one more round fed at 60 pictures a
// second as a live agent sends them, the decoder's own time in a round that
// drops the pictures, and the CPU seconds of a round on each side. The
// presenting path is the viewer's own choice (ZEMBRIK_VIEWER_RENDERER=sdl or
// x11 forces one). Every step and the whole run are bounded in time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "bench_timing.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"
#include "decode/decoder_thread.h"
#include "present/presenter.h"
#include "present/test_stream.h"
#include "window/pump_signal.h"
#include "window/watchdog.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace corvix::viewer;
using zembrik::testing::run_program;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kName = "viewer-decode";
constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr int kPictures = 600;
constexpr int kRounds = corvix::bench::kMinRounds;
constexpr auto kRunLimit = 12min;    // the whole run
constexpr auto kRoundLimit = 120s;   // one round of ours
constexpr auto kFfmpegLimit = 180s;  // one ffmpeg run
constexpr auto kLivePeriod = std::chrono::microseconds(16'667);

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "%s: cannot measure: %s\n", kName, why.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

// CPU seconds (user and system) of this process, or of its reaped children.
double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double since_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Round {
  double ms = 0;
  double cpu_s = 0;
  std::vector<double> latencies_ms;
};

enum class Mode {
  presented,     // every picture decoded and presented, as fast as they come
  live,          // the same, the access units coming at 60 a second as from a live agent
  decoder_only,  // every picture decoded and dropped: the decoder's own share
};

Round ours(const std::vector<DecoderCommand>& commands, Presenter& presenter, PumpSignal& pump, Mode mode) {
  const bool paced = mode == Mode::live;
  auto stats = std::make_shared<DecodeStats>();
  auto ends = start_decoder_thread(DecoderLinks{stats, [&pump] { pump.post(); },
                                                [](std::uint32_t step) { step_marker().publish_decode_step(step); },
                                                {}});
  Round round;
  const double cpu_start = cpu_seconds(RUSAGE_SELF);
  const auto start = Clock::now();
  // Ends when every command is in or the decoder is gone.
  std::thread feeder([sender = std::move(ends.commands), &commands, paced]() mutable {
    auto due = Clock::now();
    for (const auto& command : commands) {
      if (paced && std::holds_alternative<AccessUnit>(command)) {
        std::this_thread::sleep_until(due);
        due += kLivePeriod;
      }
      if (!sender.send(command)) return;
    }
  });
  const auto limit = start + kRoundLimit;
  const auto presents_before = presenter.successful_presents();
  const auto presented = [&] {
    return mode == Mode::decoder_only ? stats->frames.load() : presenter.successful_presents() - presents_before;
  };
  while (presented() < kPictures && Clock::now() < limit) {
    pollfd wake{pump.fd(), POLLIN, 0};
    ::poll(&wake, 1, 16);
    pump.take();
    if (mode == Mode::decoder_only) {
      presenter.drop_pending_frames(ends.frames);
      continue;
    }
    presenter.take_decoded_frames(ends.frames);
    while (presenter.waiting() > 0) {
      const auto before = presenter.successful_presents();
      presenter.present_one(Clock::now());
      if (presenter.successful_presents() == before) break;
      round.latencies_ms.push_back(since_ms(presenter.last_decoded_at()));
    }
  }
  round.ms = since_ms(start);
  round.cpu_s = cpu_seconds(RUSAGE_SELF) - cpu_start;
  // The decoder's hand-over fails from now on, so it takes the feeder's last commands.
  ends.frames.close();
  feeder.join();
  if (presented() < kPictures)
    fail("ours presented " + std::to_string(presented()) + " of " + std::to_string(kPictures) + " pictures (" +
         std::to_string(stats->frames.load()) + " decoded) within " + std::to_string(kRoundLimit.count()) + " s");
  return round;
}

double anchor(const std::filesystem::path& stream, std::vector<double>& cpu_s) {
  const double cpu_start = cpu_seconds(RUSAGE_CHILDREN);
  const auto start = Clock::now();
  if (!run_program({kFfmpeg, "-nostdin", "-loglevel", "error", "-i", stream.string(), "-f", "null", "-"}, kFfmpegLimit)
           .ok())
    fail("ffmpeg could not decode the stream");
  const double ms = since_ms(start);
  cpu_s.push_back(cpu_seconds(RUSAGE_CHILDREN) - cpu_start);
  return ms;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

bool touch(const std::filesystem::path& file) { return static_cast<bool>(std::ofstream(file)); }

}  // namespace

int main(int, char** argv) {
  if (!std::getenv("DISPLAY")) {
    // The private X server's own limit, a little beyond the run's.
    ::setenv("ZEMBRIK_PEER_TIMEOUT", std::to_string(std::chrono::seconds(kRunLimit).count() + 60).c_str(), 1);
    ::execl("/bin/sh", "sh", VIEWER_XVFB_SCRIPT, argv[0], static_cast<char*>(nullptr));
    fail("cannot start the private X server");
  }
  std::thread([] {
    std::this_thread::sleep_for(kRunLimit);
    fail("the whole run took longer than " + std::to_string(std::chrono::minutes(kRunLimit).count()) + " min");
  }).detach();

  const zembrik::testing::TempFolder scratch;
  if (scratch.path().empty()) fail("no temporary folder");
  const std::filesystem::path& folder = scratch.path();
  const auto stream = folder / "stream.h264";
  if (!run_program({kFfmpeg,
                   "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60",
                    "-frames:v", std::to_string(kPictures), "-c:v", "libx264", "-preset", "veryfast", "-tune",
                    "zerolatency", "-pix_fmt", "yuv420p", "-f", "h264", stream.string()},
                   kFfmpegLimit)
           .ok())
    fail("ffmpeg could not make the stream");
  std::ifstream in(stream, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto commands = stream_commands(bytes);
  // Every picture reaches the screen, however long it waited: no age drops,
  // no hold for reordering (the stream has no B-frames).
  if (!touch(folder / "_render_noagedrop.txt") || !touch(folder / "_render_noreorder.txt"))
    fail("cannot write the presenter's switches");

  Display* display = XOpenDisplay(nullptr);
  if (!display) fail("no X display");
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1280, 720, 0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);
  PumpSignal pump;
  std::string renderer;

  std::vector<double> our_ms;
  std::vector<double> anchor_ms;
  std::vector<double> latencies;
  std::vector<double> live_latencies;
  std::vector<double> decoder_ms;
  std::vector<double> our_cpu_s;
  std::vector<double> anchor_cpu_s;
  for (int i = 0; i < kRounds + 2; ++i) {
    const Mode mode = i < kRounds ? Mode::presented : i == kRounds ? Mode::live : Mode::decoder_only;
    if (mode == Mode::presented) anchor_ms.push_back(anchor(stream, anchor_cpu_s));
    // A presenter per round: each round's pts start again from 0.
    auto presenter = Presenter::create(window, 1280, 720, RenderSwitches(folder), present_path_from_environment());
    if (!presenter) fail(presenter.error());
    renderer = presenter.value()->renderer_name();
    Round round = ours(commands, *presenter.value(), pump, mode);
    if (mode == Mode::live) {
      live_latencies = std::move(round.latencies_ms);
      continue;
    }
    if (mode == Mode::decoder_only) {
      decoder_ms.push_back(round.ms);
      continue;
    }
    our_ms.push_back(round.ms);
    our_cpu_s.push_back(round.cpu_s);
    latencies.insert(latencies.end(), round.latencies_ms.begin(), round.latencies_ms.end());
  }
  std::printf("%s: renderer %s, %zu presents over %d rounds; decode-to-present latency p50 %.2f ms, p99 %.2f ms\n",
              kName, renderer.c_str(), latencies.size(), kRounds, percentile(latencies, 0.5),
              percentile(latencies, 0.99));
  std::printf("%s: our decoder alone %.1f ms (%.2f of the anchor)\n", kName, decoder_ms.front(),
              decoder_ms.front() / median(anchor_ms));
  std::printf("%s: CPU seconds per round, ours %.2f (median), anchor %.2f (median)\n", kName, median(our_cpu_s),
              median(anchor_cpu_s));
  std::printf("%s: live at 60 pictures a second, decode-to-present latency p50 %.2f ms, p99 %.2f ms\n", kName,
              percentile(live_latencies, 0.5), percentile(live_latencies, 0.99));
  corvix::bench::report(kName, corvix::bench::figures_of(our_ms, anchor_ms));
  std::_Exit(0);
}
