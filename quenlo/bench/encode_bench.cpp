// The encode benchmark: a private 1920x1080 Xvfb, a painter that changes the
// whole screen 60 times a second, then 300 pictures captured, converted and
// encoded by our pipeline (capture and conversion overlapping the encode of the
// picture before) against FFmpeg's x11grab + libx264 (ultrafast,
// zerolatency) on the same screen, alternately, median of five rounds each.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "bench/bench_children.h"
#include "bench/screen_painter.h"
#include "bench_timing.h"
#include "capture/x11_output_source.h"
#include "convert/gpu_converter.h"
#include "encode/encode_stage.h"
#include "encode/open_encoder.h"

namespace quenlo::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kName = "encode";
constexpr int kPictures = 300;
constexpr int kRounds = corvix::bench::kMinRounds;
constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr std::uint32_t kFps = 60;
constexpr std::uint32_t kBitrate = 6'000'000;

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

double cpu_seconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double own_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return cpu_seconds(usage);
}

struct Round {
  double milliseconds = 0;
  double cpu = 0;
};

// Media time of a steady-clock instant, the clock the capture stamps its pictures with.
std::int64_t media_time_of(Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count() / 100;
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Capture and conversion of picture N+1 on this thread while picture N is
// encoded on the encoder's thread, as the agent's session does.
class Pipeline {
 public:
  explicit Pipeline(const std::string& display) : null_stream_(&null_buffer_) {
    auto capture = cap::X11OutputSource(display).open_x11_output(0);
    if (!capture) corvix::bench::fail(kName, "capture: " + capture.error());
    capture_ = std::move(capture).value();
    auto converter = convert::GpuConverter::create({kWidth, kHeight, kWidth, kHeight}, kFps, 3, null_stream_);
    if (!converter) corvix::bench::fail(kName, "converter: " + converter.error());
    converter_ = std::move(converter).value();
  }

  // Where each picture's latency went, in milliseconds.
  struct Stages {
    std::vector<double> capture, convert, encode, hand_off;
  };

  Round run(std::vector<double>& latencies_ms, Stages& stages) {
    enc::EncoderPlaces places{null_stream_, [](std::string_view) {}};
    auto encoder =
        enc::open_encoder({desk_protocol::VideoCodec::h264, kWidth, kHeight, kFps, kBitrate, std::nullopt}, places);
    if (!encoder) corvix::bench::fail(kName, "encoder: " + encoder.error());
    enc::EncodeStage stage;
    std::int64_t present_in_flight = 0;
    const auto collect = [&](std::optional<enc::EncodeStage::Encoded> encoded) {
      if (!encoded) return;
      if (!encoded->packets) corvix::bench::fail(kName, "encode: " + encoded->packets.error());
      stages.encode.push_back(encoded->encode_ms);
      latencies_ms.push_back(static_cast<double>(media_time_of(encoded->finished) - present_in_flight) / 10'000.0);
    };
    const double cpu_start = own_cpu_seconds();
    const auto start = Clock::now();
    int fed = 0;
    int waits = 0;
    while (fed < kPictures) {
      const auto acquiring = Clock::now();
      cap::AcquireOutcome outcome = acquire(stage, collect, 1000);
      if (std::holds_alternative<cap::FrameTimeout>(outcome)) {
        if (++waits > 10) corvix::bench::fail(kName, "the painted screen stopped changing");
        continue;
      }
      if (auto* lost = std::get_if<cap::OutputLost>(&outcome)) corvix::bench::fail(kName, "capture lost: " + lost->reason);
      if (auto* error = std::get_if<zembrik::Error>(&outcome)) corvix::bench::fail(kName, "capture: " + error->message);
      const cap::CapturedPicture& picture = std::get<cap::CapturedPicture>(outcome);
      if (picture.empty) continue;
      const auto converting = Clock::now();
      stages.capture.push_back(ms_between(acquiring, converting));
      auto slot = converter_->convert_slot({picture.pixels, picture.stride, picture.width, picture.height});
      if (!slot) corvix::bench::fail(kName, "convert: " + slot.error());
      const auto handing = Clock::now();
      stages.convert.push_back(ms_between(converting, handing));
      auto previous = stage.wait_finished(std::chrono::seconds(2));
      if (!previous) corvix::bench::fail(kName, "encode: " + previous.error());
      collect(std::move(previous).value());
      stages.hand_off.push_back(ms_between(handing, Clock::now()));
      present_in_flight = picture.present_time;
      if (auto started = stage.start(encoder.value(), {converter_->output(slot.value()), kWidth,
                                                       std::int64_t{fed} * 10'000'000 / kFps, 10'000'000 / kFps});
          !started)
        corvix::bench::fail(kName, "encode: " + started.error());
      ++fed;
    }
    auto last = stage.wait_finished(std::chrono::seconds(2));
    if (!last) corvix::bench::fail(kName, "encode: " + last.error());
    collect(std::move(last).value());
    (void)encoder.value().drain();
    const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
    return {elapsed.count(), own_cpu_seconds() - cpu_start};
  }

 private:
  // The next capture outcome; while a picture is encoded the wait goes in
  // 1-ms steps so that its outcome is taken as soon as it is there.
  template <class Collect>
  cap::AcquireOutcome acquire(enc::EncodeStage& stage, const Collect& collect, std::uint32_t wait_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    while (stage.busy() && Clock::now() + std::chrono::milliseconds(1) < deadline) {
      cap::AcquireOutcome outcome = capture_->acquire_next_frame(1);
      if (!std::holds_alternative<cap::FrameTimeout>(outcome)) return outcome;
      collect(stage.take_finished());
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return capture_->acquire_next_frame(static_cast<std::uint32_t>(std::max<std::int64_t>(left, 0)));
  }

 private:
  NullBuffer null_buffer_;
  std::ostream null_stream_;
  std::unique_ptr<cap::X11OutputCapture> capture_;
  std::unique_ptr<convert::GpuConverter> converter_;
};

Round run_ffmpeg(const std::string& display) {
  const auto start = Clock::now();
  const pid_t pid = spawn({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-framerate", "60",
                           "-video_size", "1920x1080", "-i", display, "-frames:v", "300", "-c:v", "libx264", "-preset",
                           "ultrafast", "-tune", "zerolatency", "-f", "h264", "-"});
  if (pid < 0) corvix::bench::fail(kName, "cannot start ffmpeg");
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    corvix::bench::fail(kName, "ffmpeg failed");
  }
  const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
  return {elapsed.count(), cpu_seconds(usage)};
}

double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// The colour conversion alone, per 1080p picture: ours both ways, and libswscale's.
void report_conversion() {
  std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  const convert::BgraView view{pixels, kWidth * 4, kWidth, kHeight};
  std::vector<std::uint8_t> nv12(std::size_t{kWidth} * kHeight * 3 / 2);
  auto time = [](auto body) {
    std::vector<double> runs;
    for (int i = 0; i < 30; ++i) {
      const auto start = Clock::now();
      body();
      runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(runs);
  };
  const double avx2 = time([&] { (void)convert::bgra_to_nv12_into(view, nv12, convert::fastest_kernel()); });
  const double scalar = time([&] { (void)convert::bgra_to_nv12_into(view, nv12, convert::ConversionKernel::scalar); });
  SwsContext* scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_NV12, SWS_POINT,
                                      nullptr, nullptr, nullptr);
  const std::uint8_t* const sources[4] = {pixels.data(), nullptr, nullptr, nullptr};
  const int source_strides[4] = {static_cast<int>(kWidth * 4), 0, 0, 0};
  std::uint8_t* const targets[4] = {nv12.data(), nv12.data() + std::size_t{kWidth} * kHeight, nullptr, nullptr};
  const int target_strides[4] = {static_cast<int>(kWidth), static_cast<int>(kWidth), 0, 0};
  const double swscale = time([&] { sws_scale(scaler, sources, source_strides, 0, kHeight, targets, target_strides); });
  sws_freeContext(scaler);
  std::printf("%s: BGRA->NV12 per 1080p picture: %s %.3f ms, scalar %.3f ms, libswscale %.3f ms\n", kName,
              std::string(convert::kernel_name(convert::fastest_kernel())).c_str(), avx2, scalar, swscale);
}

int run() {
  corvix::bench::give_up_after(kName, std::chrono::minutes(10));
  report_conversion();
  Child server;
  const std::string display = start_xvfb(server, kName);
  Child painter;
  painter.pid = spawn({"/proc/self/exe", "--paint", display});
  if (painter.pid < 0) corvix::bench::fail(kName, "cannot start the painter");
  Pipeline pipeline(display);
  std::vector<double> latencies;
  Pipeline::Stages stages;
  (void)pipeline.run(latencies, stages);  // warm-up
  latencies.clear();
  stages = {};
  std::vector<double> ours_ms, anchor_ms, ours_cpu, anchor_cpu;
  for (int round = 0; round < kRounds; ++round) {
    const Round ours = pipeline.run(latencies, stages);
    const Round anchor = run_ffmpeg(display);
    ours_ms.push_back(ours.milliseconds);
    ours_cpu.push_back(ours.cpu);
    anchor_ms.push_back(anchor.milliseconds);
    anchor_cpu.push_back(anchor.cpu);
  }
  std::printf("%s: capture-to-packet latency per picture p50 %.2f ms, p99 %.2f ms (%zu pictures)\n", kName,
              percentile(latencies, 0.5), percentile(latencies, 0.99), latencies.size());
  std::printf("%s: of which conversion p50 %.2f ms, encoding p50 %.2f ms (p99 %.2f ms); each acquire (its wait for "
              "a change included) p50 %.2f ms; waits for the encoder's thread p50 %.2f ms, p99 %.2f ms\n",
              kName, median(stages.convert), median(stages.encode), percentile(stages.encode, 0.99),
              median(stages.capture), median(stages.hand_off), percentile(stages.hand_off, 0.99));
  std::printf("%s: CPU seconds per 300 pictures: ours %.2f s, anchor %.2f s\n", kName, median(ours_cpu), median(anchor_cpu));
  corvix::bench::report(kName, corvix::bench::figures_of(ours_ms, anchor_ms));
  return 0;
}

}  // namespace
}  // namespace quenlo::bench

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--paint") return quenlo::bench::run_screen_painter(argv[2]);
  return quenlo::bench::run();
}
