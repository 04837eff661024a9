#include "stream/annexb_splitter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desk_protocol/annexb.h"
#include "stream_files.h"

namespace corvix::viewer::stream {
namespace {

using testing::Bytes;

// Collects what the splitter hands on into whole units.
struct Units {
  std::vector<Bytes> done;
  Bytes open;
  bool in_unit = false;
  std::size_t dropped = 0;

  void begin_unit() {
    in_unit = true;
    open.clear();
  }
  void unit_bytes(std::span<const std::uint8_t> bytes) {
    ASSERT_TRUE(in_unit);
    ASSERT_FALSE(bytes.empty());
    open.insert(open.end(), bytes.begin(), bytes.end());
  }
  void unit_zeros(std::size_t count) {
    ASSERT_TRUE(in_unit);
    open.resize(open.size() + count);
  }
  void end_unit() {
    ASSERT_TRUE(in_unit);
    if (!open.empty()) done.push_back(std::exchange(open, {}));
    in_unit = false;
  }
  void drop_unit() {
    ASSERT_TRUE(in_unit);
    open.clear();
    in_unit = false;
    ++dropped;
  }
};

std::vector<Bytes> split(const std::vector<Bytes>& chunks, AnnexBSplitter& splitter, Units& units) {
  for (const auto& chunk : chunks) splitter.push(chunk, units);
  return units.done;
}

std::vector<Bytes> split(const std::vector<Bytes>& chunks) {
  AnnexBSplitter splitter;
  Units units;
  return split(chunks, splitter, units);
}

std::vector<Bytes> chunked(const Bytes& stream, std::size_t size) {
  std::vector<Bytes> chunks;
  for (std::size_t at = 0; at < stream.size(); at += size)
    chunks.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                        stream.begin() + static_cast<std::ptrdiff_t>(std::min(at + size, stream.size())));
  return chunks;
}

// The units of a whole stream, byte by byte: what the splitter must give in
// any chunking (the fragment before the first start code left out, zero
// bytes in front of a start code not part of the unit, empty units left out).
std::vector<Bytes> reference_units(const Bytes& stream) {
  std::vector<Bytes> units;
  std::optional<std::size_t> start;
  for (std::size_t i = 2; i < stream.size(); ++i) {
    if (stream[i] != 1 || stream[i - 1] != 0 || stream[i - 2] != 0) continue;
    if (start) {
      std::size_t end = i - 2;
      while (end > *start && stream[end - 1] == 0) --end;
      if (end > *start) units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(*start),
                                           stream.begin() + static_cast<std::ptrdiff_t>(end));
    }
    start = i + 1;
  }
  return units;
}

TEST(AnnexBSplitter, StartCodesAcrossChunkBoundaries) {
  struct Case {
    const char* name;
    std::vector<Bytes> chunks;
    std::vector<Bytes> units;
  };
  const std::vector<Case> cases = {
      {"4-byte code split 00 00 | 00 01", {{0, 0, 0, 1, 0x65, 0xaa, 0, 0}, {0, 1, 0x41, 0}, {0, 1}}, {{0x65, 0xaa}, {0x41}}},
      {"3-byte code split 00 | 00 01", {{0, 0, 1, 0x67, 0x10, 0}, {0, 1, 0x68}, {0, 0, 1}}, {{0x67, 0x10}, {0x68}}},
      {"one byte a chunk", {{0}, {0}, {1}, {0x65}, {1}, {2}, {0}, {0}, {0}, {1}, {9}}, {{0x65, 1, 2}}},
      {"mixed 3- and 4-byte codes", {{0, 0, 1, 0x67, 0, 0, 0, 1, 0x68, 0, 0, 1, 0x65, 7, 0, 0, 1}}, {{0x67}, {0x68}, {0x65, 7}}},
      {"empty units left out", {{0, 0, 1, 0, 0, 1, 0x06, 0, 0, 1}}, {{0x06}}},
      {"trailing zero bytes are not part of the unit", {{0, 0, 1, 0x06, 5, 0, 0, 0, 0, 0, 1}}, {{0x06, 5}}},
      {"joined mid-unit: the fragment before the first code is dropped", {{0x41, 0xee, 0x12}, {0, 0, 1, 0x67, 0, 0, 1}},
       {{0x67}}},
      {"emulation prevention stays in the unit", {{0, 0, 1, 0x65, 0, 0, 3, 1, 0, 0, 1}}, {{0x65, 0, 0, 3, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.chunks), c.units) << c.name;
}

TEST(AnnexBSplitter, UnitSplitOverManyChunksComesOutOnceWhole) {
  Bytes unit{0x65};
  for (int i = 0; i < 100000; ++i) unit.push_back(static_cast<std::uint8_t>(i % 251 + 2));
  Bytes stream{0, 0, 0, 1};
  stream.insert(stream.end(), unit.begin(), unit.end());
  stream.insert(stream.end(), {0, 0, 0, 1, 0x09});
  AnnexBSplitter splitter;
  Units units;
  EXPECT_EQ(split(chunked(stream, 997), splitter, units), std::vector<Bytes>{unit});
  EXPECT_TRUE(units.in_unit);
  EXPECT_EQ(units.open, Bytes{0x09});
}

TEST(AnnexBSplitter, TailAtTheLimitStaysOneAboveIsThrownAway) {
  for (const std::size_t length : {kMaxPendingNal, kMaxPendingNal + 1}) {
    AnnexBSplitter splitter;
    Units units;
    Bytes start{0, 0, 1};
    Bytes body(length, 0x55);
    EXPECT_TRUE(split({start, body}, splitter, units).empty());
    if (length == kMaxPendingNal) {
      EXPECT_EQ(splitter.held(), length);
      EXPECT_EQ(units.open.size(), length);
      EXPECT_EQ(split({{0, 0, 1, 0x67}}, splitter, units).size(), 1u);
    } else {
      EXPECT_EQ(splitter.held(), 0u);
      EXPECT_EQ(units.dropped, 1u);
      // What follows until the next start code is the rest of the lost unit.
      EXPECT_EQ(split({{0x55, 0x55, 0, 0, 1, 0x67, 0, 0, 1}}, splitter, units), std::vector<Bytes>{{0x67}});
    }
  }
}

TEST(AnnexBSplitter, StartCodesAtEveryPlaceOfALargeChunk) {
  // Random bytes from a small alphabet hold start codes, runs of zeros and
  // near misses (00 01, 00 00 02, 00 00 03 01) at every offset and around
  // the splitter's inner blocks.
  std::uint32_t seed = 5;
  Bytes stream;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const std::uint8_t alphabet[] = {0, 0, 0, 1, 2, 3, 0x41, 0x65};
    stream.push_back(alphabet[seed >> 29]);
  }
  Bytes closed = stream;
  closed.insert(closed.end(), {0, 0, 1});
  const auto expected = reference_units(closed);
  ASSERT_GT(expected.size(), 1000u);
  for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{63}, std::size_t{4097},
                                 std::size_t{70000}, stream.size()}) {
    AnnexBSplitter splitter;
    Units units;
    split(chunked(stream, size), splitter, units);
    splitter.push(Bytes{0, 0, 1}, units);
    ASSERT_EQ(units.done.size(), expected.size()) << "chunks of " << size;
    for (std::size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(units.done[i], expected[i]) << "unit " << i << " in chunks of " << size;
  }
  // A start code right before, across and after the end of a 16 KiB block.
  for (std::size_t length = 16 * 1024 - 8; length <= 16 * 1024 + 2; ++length) {
    const Bytes unit(length, 0x41);
    EXPECT_EQ(split({testing::annexb({unit, {0x68}, {0x09}})}), (std::vector<Bytes>{unit, {0x68}})) << length;
  }
}

TEST(AnnexBSplitter, RealStreamGivesTheSameUnitsInAnyChunking) {
  const Bytes stream = testing::read_stream("slices.h264");
  ASSERT_FALSE(stream.empty());
  std::vector<Bytes> expected;
  for (const auto& nal : desk_protocol::split_nal_units(stream, desk_protocol::VideoCodec::h264))
    expected.emplace_back(nal.bytes.begin(), nal.bytes.end());
  for (const std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{1000}, std::size_t{16384}, stream.size()}) {
    AnnexBSplitter splitter;
    Units units;
    auto got = split(chunked(stream, size), splitter, units);
    got.push_back(units.open);
    EXPECT_EQ(got, expected) << "chunks of " << size;
  }
}

}  // namespace
}  // namespace corvix::viewer::stream
