#include "present/test_pattern.h"

#include <array>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace corvix::viewer {
namespace {

struct Yuv {
  std::uint8_t y, u, v;
};
// White, red, green, blue.
constexpr std::array<Yuv, 4> kBars{{{235, 128, 128}, {81, 90, 240}, {145, 54, 34}, {41, 240, 110}}};

}  // namespace

zembrik::media::YuvPicture make_test_pattern(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(zembrik::media::nv12_length(width, height)));
  const auto bar = [&](std::uint32_t x) { return kBars[static_cast<std::size_t>(x) * kBars.size() / width]; };
  for (std::uint32_t row = 0; row < height; ++row)
    for (std::uint32_t x = 0; x < width; ++x) bytes[static_cast<std::size_t>(row) * width + x] = bar(x).y;
  std::uint8_t* chroma = bytes.data() + static_cast<std::size_t>(width) * height;
  for (std::uint32_t row = 0; row < height / 2; ++row)
    for (std::uint32_t x = 0; x + 1 < width; x += 2) {
      const Yuv colour = bar(x);
      chroma[static_cast<std::size_t>(row) * width + x] = colour.u;
      chroma[static_cast<std::size_t>(row) * width + x + 1] = colour.v;
    }
  return zembrik::media::YuvPicture::from_nv12(width, height, std::move(bytes));
}

void start_test_pattern_source(DecodedFrameSender frames, std::shared_ptr<PumpSignal> pump,
                               std::shared_ptr<DecodeStats> stats, std::uint32_t width, std::uint32_t height) {
  std::thread([frames = std::move(frames), pump = std::move(pump), stats = std::move(stats), width, height]() mutable {
    const auto picture = std::make_shared<const zembrik::media::YuvPicture>(make_test_pattern(width, height));
    constexpr std::chrono::milliseconds kPeriod{33};
    constexpr std::int64_t kPtsStep = 333'333;  // 100 ns units
    for (std::int64_t pts = 0;; pts += kPtsStep) {
      stats->frames.fetch_add(1);
      if (!frames.send(DecodedFrame{std::chrono::steady_clock::now(), pts, width, height, picture})) return;
      pump->post();
      std::this_thread::sleep_for(kPeriod);
    }
  }).detach();
}

CursorShape make_test_arrow() {
  constexpr std::uint32_t kSide = 16;
  CursorShape shape;
  shape.serial = 1;
  shape.width = kSide;
  shape.height = kSide;
  shape.pixels.assign(kSide * kSide * 4, 0);
  // Row r is opaque from its left edge for r + 1 pixels: a triangle.
  for (std::uint32_t row = 0; row < kSide; ++row)
    for (std::uint32_t x = 0; x <= row; ++x) {
      std::uint8_t* pixel = &shape.pixels[(row * kSide + x) * 4];
      pixel[2] = 255;  // red
      pixel[3] = 255;
    }
  return shape;
}

void send_test_cursor(const ViewerEventLink& link, std::int32_t x, std::int32_t y, std::uint32_t space_width,
                      std::uint32_t space_height) {
  link.send(make_test_arrow());
  link.send(CursorPosition{1, x, y, space_width, space_height, true, false});
}

}  // namespace corvix::viewer
