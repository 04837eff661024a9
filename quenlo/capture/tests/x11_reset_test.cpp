// The self-healing capture outlives its X server: the server is stopped, a
// new one comes up on the same display, and the capture reads from it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "capture/duplication_capture.h"
#include "capture/x11_output_source.h"
#include "x11_desktop.h"

namespace quenlo::cap {
namespace {

using namespace std::chrono_literals;

std::uint32_t rgb_at(const CapturedPicture& p, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* px = p.pixels.data() + std::size_t{y} * p.stride + std::size_t{x} * 4;
  return std::uint32_t{px[2]} << 16 | std::uint32_t{px[1]} << 8 | px[0];
}

TEST(X11ServerReset, CaptureHealsOntoTheNewServer) {
  const char* pid_file = std::getenv("ZEMBRIK_XVFB_PID_FILE");
  ASSERT_NE(pid_file, nullptr) << "run under with-restartable-xvfb.sh";
  pid_t server = 0;
  std::ifstream(pid_file) >> server;
  ASSERT_GT(server, 0);

  auto before = std::make_unique<testing::X11Desktop>();
  ASSERT_TRUE(before->connected());
  before->show_pattern();

  X11OutputSource source("");
  std::ostringstream out;
  DuplicationCapture capture(source, steady_heal_clock(), out, {});
  ASSERT_TRUE(capture.rebuild());
  auto first = capture.acquire(1000);
  ASSERT_TRUE(first && first.value());
  EXPECT_EQ(rgb_at(*first.value(), 3, 4), testing::pattern_pixel(3, 4));

  ASSERT_EQ(kill(server, SIGTERM), 0);
  // Until the new server answers, each acquire fails after its bounded tries.
  std::unique_ptr<testing::X11Desktop> after;
  int failures = 0;
  std::optional<CapturedPicture> healed;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!healed && std::chrono::steady_clock::now() < deadline) {
    auto got = capture.acquire(100);
    if (!got) {
      ++failures;
      continue;
    }
    if (!got.value()) continue;
    if (!after) {
      // The first picture of the new server: paint on it and look again.
      after = std::make_unique<testing::X11Desktop>();
      ASSERT_TRUE(after->connected());
      after->show_pattern();
      after->fill(20, 30, 5, 5, 0xabcdef);
      continue;
    }
    if (rgb_at(*got.value(), 20, 30) == 0xabcdef) healed = got.value();
  }
  ASSERT_TRUE(healed) << out.str();
  EXPECT_GE(capture.stats().access_lost, 1u);
  EXPECT_GE(failures + capture.stats().rebuilds_ok, 1u);
  EXPECT_EQ(healed->width, 1280u);
  EXPECT_EQ(rgb_at(*healed, 100, 200), testing::pattern_pixel(100, 200));
  EXPECT_EQ(rgb_at(*healed, 24, 34), 0xabcdefu);
}

}  // namespace
}  // namespace quenlo::cap
