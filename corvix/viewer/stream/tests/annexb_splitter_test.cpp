#include "stream/annexb_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desk_protocol/annexb.h"
#include "stream_files.h"

namespace corvix::viewer::stream {
namespace {

using testing::Bytes;

std::vector<Bytes> split(const std::vector<Bytes>& chunks, AnnexBSplitter& splitter) {
  std::vector<Bytes> units;
  for (const auto& chunk : chunks)
    splitter.push(chunk, [&](std::span<const std::uint8_t> unit) { units.emplace_back(unit.begin(), unit.end()); });
  return units;
}

std::vector<Bytes> split(const std::vector<Bytes>& chunks) {
  AnnexBSplitter splitter;
  return split(chunks, splitter);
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
  std::vector<Bytes> chunks;
  for (std::size_t at = 0; at < stream.size(); at += 997)
    chunks.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                        stream.begin() + static_cast<std::ptrdiff_t>(std::min(at + 997, stream.size())));
  AnnexBSplitter splitter;
  EXPECT_EQ(split(chunks, splitter), std::vector<Bytes>{unit});
  ASSERT_EQ(splitter.open_unit().size(), 1u);
  EXPECT_EQ(splitter.open_unit()[0], 0x09);
}

TEST(AnnexBSplitter, TailAtTheLimitStaysOneAboveIsThrownAway) {
  for (const std::size_t length : {kMaxPendingNal, kMaxPendingNal + 1}) {
    AnnexBSplitter splitter;
    Bytes start{0, 0, 1};
    Bytes body(length, 0x55);
    std::vector<Bytes> units = split({start, body}, splitter);
    EXPECT_TRUE(units.empty());
    if (length == kMaxPendingNal) {
      EXPECT_EQ(splitter.held(), length);
      EXPECT_EQ(split({{0, 0, 1, 0x67}}, splitter).size(), 1u);
    } else {
      EXPECT_EQ(splitter.held(), 0u);
      // What follows until the next start code is the rest of the lost unit.
      EXPECT_EQ(split({{0x55, 0x55, 0, 0, 1, 0x67, 0, 0, 1}}, splitter), std::vector<Bytes>{{0x67}});
    }
  }
}

TEST(AnnexBSplitter, RealStreamGivesTheSameUnitsInAnyChunking) {
  const Bytes stream = testing::read_stream("slices.h264");
  ASSERT_FALSE(stream.empty());
  std::vector<Bytes> expected;
  for (const auto& nal : desk_protocol::split_nal_units(stream, desk_protocol::VideoCodec::h264))
    expected.emplace_back(nal.bytes.begin(), nal.bytes.end());
  for (const std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{1000}, std::size_t{16384}, stream.size()}) {
    std::vector<Bytes> chunks;
    for (std::size_t at = 0; at < stream.size(); at += size)
      chunks.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                          stream.begin() + static_cast<std::ptrdiff_t>(std::min(at + size, stream.size())));
    AnnexBSplitter splitter;
    auto units = split(chunks, splitter);
    const auto open = splitter.open_unit();
    units.emplace_back(open.begin(), open.end());
    EXPECT_EQ(units, expected) << "chunks of " << size;
  }
}

}  // namespace
}  // namespace corvix::viewer::stream
