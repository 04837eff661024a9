// The read-back ring: latency by depth, packed rows, sampling, the report and
// the two text helpers kept beside it.
#include "capture/readback_ring.h"

#include <gtest/gtest.h>

namespace quenlo::cap {
namespace {

std::vector<std::uint8_t> picture_of(std::uint64_t bytes, std::uint8_t value) {
  return std::vector<std::uint8_t>(bytes, value);
}

TEST(ReadbackRing, ReadsComeDepthMinusOneSubmitsLate) {
  EXPECT_EQ(ReadbackRing::create(4, 4, RingFormat::bgra, 0).error(), "缓冲至少 1 份");
  for (std::uint64_t depth : {1u, 3u}) {
    SCOPED_TRACE(depth);
    auto ring = ReadbackRing::create(4, 2, RingFormat::bgra, depth);
    ASSERT_TRUE(ring);
    ReadbackRing& r = ring.value();
    std::vector<std::optional<std::uint64_t>> read;
    for (std::uint8_t i = 0; i < 5; ++i) {
      const auto bytes = picture_of(32, i);
      EXPECT_EQ(r.submit(bytes, 16), i);
      auto got = r.map_oldest();
      read.push_back(got ? std::optional<std::uint64_t>(got->number) : std::nullopt);
      if (got) {
        EXPECT_EQ(got->bytes, picture_of(32, static_cast<std::uint8_t>(got->number)));
      }
    }
    if (depth == 1)
      EXPECT_EQ(read, (std::vector<std::optional<std::uint64_t>>{0, 1, 2, 3, 4}));
    else
      EXPECT_EQ(read, (std::vector<std::optional<std::uint64_t>>{std::nullopt, std::nullopt, 0, 1, 2}));
    EXPECT_EQ(r.waits(), 0u);
    EXPECT_EQ(r.reads(), depth == 1 ? 5u : 3u);
  }
}

TEST(ReadbackRing, RowsArePackedWhateverTheSourcePitch) {
  auto ring = ReadbackRing::create(1920, 1080, RingFormat::bgra, 1);
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring.value().rows(), 1080u);
  EXPECT_EQ(ring.value().row_bytes(), 7680u);
  std::vector<std::uint8_t> padded(7936u * 1080u, 0xEE);
  for (std::uint64_t row = 0; row < 1080; ++row)
    for (std::uint64_t x = 0; x < 7680; ++x) padded[row * 7936 + x] = static_cast<std::uint8_t>(row + x);
  ring.value().submit(padded, 7936);
  auto got = ring.value().map_oldest();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->bytes.size(), 8'294'400u);
  for (std::uint64_t row : {0u, 1u, 1079u})
    for (std::uint64_t x : {0u, 7679u}) EXPECT_EQ(got->bytes[row * 7680 + x], static_cast<std::uint8_t>(row + x));

  auto nv12 = ReadbackRing::create(1280, 720, RingFormat::nv12, 2);
  ASSERT_TRUE(nv12);
  EXPECT_EQ(nv12.value().rows(), 1080u);
  EXPECT_EQ(nv12.value().row_bytes(), 1280u);

  // A source shorter than a picture: what it lacks reads as zero.
  auto short_ring = ReadbackRing::create(2, 3, RingFormat::bgra, 1);
  ASSERT_TRUE(short_ring);
  short_ring.value().submit(picture_of(12, 7), 8);
  EXPECT_EQ(short_ring.value().map_oldest()->bytes,
            (std::vector<std::uint8_t>{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  EXPECT_FALSE(ReadbackRing::create(16384, 16384, RingFormat::bgra, 3));
}

TEST(ReadbackRing, SamplesEvery4093rdPixel) {
  auto ring = ReadbackRing::create(1920, 1080, RingFormat::bgra, 1);
  ASSERT_TRUE(ring);
  const std::uint64_t bytes = 1920u * 1080u * 4u;
  const std::uint64_t samples = (bytes - 4) / (4093 * 4) + 1;
  ring.value().submit(picture_of(bytes, 0), 7680);
  EXPECT_EQ(ring.value().read_oldest()->nonblack_samples, 0u);
  ring.value().submit(picture_of(bytes, 0xFF), 7680);
  EXPECT_EQ(ring.value().read_oldest()->nonblack_samples, samples);
  // Alpha alone is black.
  std::vector<std::uint8_t> alpha_only(bytes, 0);
  for (std::uint64_t i = 3; i < bytes; i += 4) alpha_only[i] = 0xFF;
  ring.value().submit(alpha_only, 7680);
  EXPECT_EQ(ring.value().read_oldest()->nonblack_samples, 0u);
}

TEST(ReadbackRing, WaitReportWithoutReads) {
  auto ring = ReadbackRing::create(4, 4, RingFormat::bgra, 3);
  ASSERT_TRUE(ring);
  const std::string report = ring.value().report_waits(0, 0);
  EXPECT_EQ(report.substr(0, report.find('\n') + 1), "  缓冲 3 份（延迟 2 帧）：取到 0 帧，0.0 fps\n");
  EXPECT_NE(report.find("      等 GPU 0.00 + 消费数据 0.00 + 拷贝入队 0.00 = 0.00 ms/帧\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("      DO_NOT_WAIT 未就绪 0 / 0 次（0.0%）→ 每次都没等\n"), std::string::npos) << report;
  EXPECT_NE(report.find("      单帧 CPU 上限 1000000 fps\n"), std::string::npos) << report;
}

TEST(ReadbackRing, TextHelpers) {
  std::string columns = "#";
  append_index_columns(8, 12, columns);
  EXPECT_EQ(columns, "#08091011");
  EXPECT_EQ(next_nal_count_text({{1, 37}, {5, 1}, {7, 1}, {8, 1}}),
            (std::vector<std::string>{"37=非 IDR 片(type 1)", "1=IDR(type 5)", "1=SPS(type 7)", "1=PPS(type 8)"}));
  EXPECT_EQ(next_nal_count_text({{0, 2}, {3, 1}, {6, 4}}),
            (std::vector<std::string>{"2=其他(type 0)", "1=其他(type 3)", "4=SEI(type 6)"}));
}

}  // namespace
}  // namespace quenlo::cap
