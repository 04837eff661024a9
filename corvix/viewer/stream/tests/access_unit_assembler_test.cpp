#include "stream/access_unit_assembler.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desk_protocol/annexb.h"
#include "stream_files.h"

namespace corvix::viewer::stream {
namespace {

using testing::assemble;
using testing::Bytes;
using testing::read_stream;
using testing::units_of;

std::size_t count_slices(const Bytes& unit) {
  std::size_t slices = 0;
  for (const auto& nal : desk_protocol::split_nal_units(unit, desk_protocol::VideoCodec::h264))
    slices += nal.type == 1 || nal.type == 5;
  return slices;
}

std::vector<StreamFormat> formats_of(const std::vector<AssemblyEvent>& events) {
  std::vector<StreamFormat> formats;
  for (const auto& event : events)
    if (const auto* format = std::get_if<StreamFormat>(&event)) formats.push_back(*format);
  return formats;
}

// Every NAL unit of the stream but the delimiters, behind 4-byte start codes.
Bytes normalised(const Bytes& stream) {
  Bytes out;
  for (const auto& nal : desk_protocol::split_nal_units(stream, desk_protocol::VideoCodec::h264)) {
    if (nal.type == 9) continue;
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), nal.bytes.begin(), nal.bytes.end());
  }
  return out;
}

TEST(AccessUnitAssembler, OnePicturePerAccessUnitInRealStreams) {
  struct Case {
    const char* file;
    std::size_t pictures;
    std::size_t slices_each;
    StreamFormat format;
  };
  for (const Case& c : {Case{"plain.h264", 12, 1, {320, 240}}, Case{"slices.h264", 6, 4, {320, 240}},
                        Case{"aud.h264", 12, 1, {320, 240}}, Case{"crop1080.h264", 2, 1, {1920, 1080}}}) {
    const Bytes stream = read_stream(c.file);
    ASSERT_FALSE(stream.empty()) << c.file;
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{1500}, std::size_t{16384}, stream.size()}) {
      const auto events = assemble(stream, chunk);
      const auto units = units_of(events);
      ASSERT_EQ(units.size(), c.pictures) << c.file << " in chunks of " << chunk;
      Bytes joined;
      for (const auto& unit : units) {
        EXPECT_EQ(count_slices(unit.bytes), c.slices_each) << c.file;
        EXPECT_TRUE(unit.is_reference) << c.file;
        joined.insert(joined.end(), unit.bytes.begin(), unit.bytes.end());
      }
      // Nothing lost, nothing twice, nothing reordered; delimiters left out.
      EXPECT_EQ(joined, normalised(stream)) << c.file;
      EXPECT_TRUE(units.front().is_key) << c.file;
      EXPECT_EQ(formats_of(events), std::vector<StreamFormat>(formats_of(events).size(), c.format)) << c.file;
      EXPECT_FALSE(formats_of(events).empty()) << c.file;
    }
  }
}

TEST(AccessUnitAssembler, KeyPicturesFollowTheGopOfTheEncoder) {
  // -g 5 over 12 pictures: IDR at 0, 5 and 10.
  const auto units = units_of(assemble(read_stream("plain.h264"), 4096));
  ASSERT_EQ(units.size(), 12u);
  for (std::size_t i = 0; i < units.size(); ++i) EXPECT_EQ(units[i].is_key, i % 5 == 0) << i;
}

TEST(AccessUnitAssembler, DelimiterBehindAPictureReleasesItAtOnce) {
  // The agent's sender writes a delimiter behind every picture: each picture
  // leaves with the chunk that carries it, not a picture later.
  const Bytes stream = read_stream("aud.h264");
  std::vector<Bytes> pictures;
  {
    Bytes current;
    for (const auto& nal : desk_protocol::split_nal_units(stream, desk_protocol::VideoCodec::h264)) {
      if (nal.type == 9 && !current.empty()) pictures.push_back(std::exchange(current, {}));
      current.insert(current.end(), {0, 0, 0, 1});
      current.insert(current.end(), nal.bytes.begin(), nal.bytes.end());
    }
    pictures.push_back(current);
  }
  AnnexBSplitter splitter;
  AccessUnitAssembler assembler;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    Bytes chunk = pictures[i];
    chunk.insert(chunk.end(), desk_protocol::kH264ClosingDelimiter.begin(), desk_protocol::kH264ClosingDelimiter.end());
    splitter.push(chunk, assembler);
    EXPECT_EQ(units_of(assembler.events()).size(), 1u) << "picture " << i;
    assembler.events().clear();
  }
}

TEST(AccessUnitAssembler, StreamJoinedInTheMiddle) {
  const Bytes stream = read_stream("plain.h264");
  // From the middle of the first picture's slice data on: the slices before
  // the next parameter sets are dropped, the pictures after the next SPS
  // come out, starting with an IDR.
  for (const std::size_t from : {std::size_t{700}, stream.size() / 3}) {
    const auto units =
        units_of(assemble(std::span<const std::uint8_t>(stream).subspan(from), 1024));
    ASSERT_FALSE(units.empty()) << from;
    EXPECT_TRUE(units.front().is_key) << from;
    EXPECT_LT(units.size(), 12u);
  }
}

TEST(AccessUnitAssembler, SlicesBeforeTheFirstSpsAreDroppedAndParameterSetsRideWithTheNextPicture) {
  const Bytes stream = read_stream("plain.h264");
  const auto nals = desk_protocol::split_nal_units(stream, desk_protocol::VideoCodec::h264);
  Bytes idr;
  for (const auto& nal : nals)
    if (nal.type == 5) {
      idr.assign(nal.bytes.begin(), nal.bytes.end());
      break;
    }
  std::vector<Bytes> units{idr};
  for (const auto& nal : nals) {
    if (nal.type == 1 || nal.type == 5) break;
    units.emplace_back(nal.bytes.begin(), nal.bytes.end());
  }
  units.push_back(idr);
  const Bytes reordered = testing::annexb(units);
  // The first IDR alone gives nothing.
  EXPECT_TRUE(assemble(std::span<const std::uint8_t>(reordered).first(idr.size() + 4), 4096).empty());
  const auto pictures = units_of(assemble(reordered, 4096));
  ASSERT_EQ(pictures.size(), 1u);
  std::set<int> types;
  for (const auto& nal : desk_protocol::split_nal_units(pictures[0].bytes, desk_protocol::VideoCodec::h264))
    types.insert(nal.type);
  EXPECT_EQ(types, (std::set<int>{5, 6, 7, 8}));
}

TEST(AccessUnitAssembler, FourFourFourIsRefusedWithAReason) {
  const auto events = assemble(read_stream("yuv444.h264"), 4096);
  EXPECT_TRUE(units_of(events).empty());
  EXPECT_TRUE(formats_of(events).empty());
  bool refused = false;
  for (const auto& event : events)
    if (const auto* why = std::get_if<UnsupportedFormat>(&event)) refused = why->reason.find("4:2:0") != std::string::npos;
  EXPECT_TRUE(refused);
}

TEST(AccessUnitAssembler, HevcNeitherCrashesNorGrows) {
  const Bytes stream = read_stream("hevc.h265");
  ASSERT_FALSE(stream.empty());
  AnnexBSplitter splitter;
  AccessUnitAssembler assembler;
  for (int round = 0; round < 20; ++round)
    for (std::size_t at = 0; at < stream.size(); at += 4096) {
      splitter.push(std::span<const std::uint8_t>(stream).subspan(at, std::min<std::size_t>(4096, stream.size() - at)),
                    assembler);
      ASSERT_TRUE(units_of(assembler.events()).empty());
      ASSERT_LE(assembler.pending_units(), kMaxPendingUnits);
      ASSERT_LE(assembler.pending_bytes(), kMaxPendingBytes + kMaxPendingNal);
    }
}

TEST(AccessUnitAssembler, ANewConnectionDropsTheHalfPictureAndKeepsTheParameterSets) {
  const Bytes stream = read_stream("plain.h264");
  const auto whole = units_of(assemble(stream, 1500));
  ASSERT_EQ(whole.size(), 12u);
  // The first connection breaks off in the middle of the first picture's
  // slice; the next one starts behind the parameter sets.
  const auto nals = desk_protocol::split_nal_units(stream, desk_protocol::VideoCodec::h264);
  std::size_t slice_at = 0;
  for (const auto& nal : nals)
    if (nal.type == 5) {
      slice_at = static_cast<std::size_t>(nal.bytes.data() - stream.data());
      break;
    }
  ASSERT_GT(slice_at, 0u);
  AnnexBSplitter splitter;
  AccessUnitAssembler assembler;
  splitter.push(std::span<const std::uint8_t>(stream).first(slice_at + 100), assembler);
  EXPECT_TRUE(units_of(assembler.events()).empty());
  splitter.clear();
  assembler.drop_picture();
  const auto rest = std::span<const std::uint8_t>(stream).subspan(slice_at - 4);
  for (std::size_t at = 0; at < rest.size(); at += 1500)
    splitter.push(rest.subspan(at, std::min<std::size_t>(1500, rest.size() - at)), assembler);
  const std::uint8_t end[] = {0, 0, 1};
  splitter.push(end, assembler);
  assembler.close_picture();
  const auto again = units_of(assembler.events());
  ASSERT_EQ(again.size(), whole.size());
  for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(again[i].bytes, whole[i].bytes) << i;
}

TEST(AccessUnitAssembler, RecycledBytesCarryTheNextPicture) {
  const Bytes stream = read_stream("plain.h264");
  AnnexBSplitter splitter;
  AccessUnitAssembler assembler;
  std::vector<std::uint8_t> lent(64 * 1024);
  const std::uint8_t* room = lent.data();
  assembler.recycle(std::move(lent));
  // Too large to keep: never more than a picture may reach.
  assembler.recycle(std::vector<std::uint8_t>(kMaxPictureBytes + 1));
  splitter.push(stream, assembler);
  const AssembledUnit* first = nullptr;
  for (const auto& event : assembler.events())
    if (!first) first = std::get_if<AssembledUnit>(&event);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->bytes.data(), room);
}

TEST(AccessUnitAssembler, APictureBeyondItsLimitIsDroppedAndTheNextComesOut) {
  // A 1920x1080 stream's parameter sets, then a picture whose slices never
  // end, then a whole picture behind a delimiter.
  const Bytes sps = {0x67, 0x42, 0xc0, 0x2a, 0xda, 0x01, 0xe0, 0x08, 0x9f, 0x97, 0x01, 0x10,
                     0x00, 0x00, 0x03, 0x00, 0x10, 0x00, 0x00, 0x07, 0x80, 0xf1, 0x83, 0x2a};
  const Bytes pps = {0x68, 0xce, 0x0f, 0xc8};
  Bytes slice(1024 * 1024, 0x5a);
  slice[0] = 0x41;
  slice[1] = 0x40;  // first_mb_in_slice 1
  std::vector<Bytes> endless{sps, pps, {0x65, 0x88, 0x10}};
  for (std::size_t bytes = 0; bytes <= kMaxPictureBytes; bytes += slice.size()) endless.push_back(slice);
  const Bytes whole = testing::annexb({{0x65, 0x88, 0x20}, slice, {0x09, 0xf0}});
  AnnexBSplitter splitter;
  AccessUnitAssembler assembler;
  splitter.push(testing::annexb(endless), assembler);
  splitter.push(whole, assembler);
  const auto units = units_of(assembler.events());
  ASSERT_EQ(units.size(), 1u);
  // The parameter sets rode with the dropped picture; the next one is the
  // IDR and its slice.
  EXPECT_EQ(units[0].bytes, testing::annexb({{0x65, 0x88, 0x20}, slice}));
  EXPECT_TRUE(units[0].is_key);
}

TEST(AccessUnitAssembler, FirstMbInSliceReadsExpGolomb) {
  struct Case {
    Bytes unit;
    std::optional<std::uint32_t> first;
  };
  const std::vector<Case> cases = {
      {{0x65, 0x88}, 0},           // 1...
      {{0x41, 0x40}, 1},           // 010
      {{0x41, 0x60}, 2},           // 011
      {{0x41, 0x10}, 7},           // 0001000
      {{0x41, 0x08, 0x00}, 15},    // 000010000
      {{0x41}, std::nullopt},      // nothing behind the header
      {{0x41, 0x00}, std::nullopt},  // code longer than the bytes
  };
  for (const auto& c : cases) EXPECT_EQ(first_mb_in_slice(c.unit), c.first);
}

}  // namespace
}  // namespace corvix::viewer::stream
