#include "desk_protocol/channel_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace desk_protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes frame(std::uint8_t type, const Bytes& payload) {
  auto encoded = encode_channel_frame(type, payload);
  EXPECT_TRUE(encoded) << encoded.error();
  return encoded ? encoded.value() : Bytes{};
}

// A header that claims `length` payload bytes, without the payload.
Bytes header(std::uint8_t type, std::uint32_t length, std::uint8_t reserved = 0) {
  return {'Z', 'K', 'C', '1', type, reserved, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Everything take() gives until it needs more bytes.
std::vector<TakenFrame> take_all(ChannelReceiveBuffer& buffer) {
  std::vector<TakenFrame> taken;
  for (int i = 0; i < 100; ++i) {
    TakenFrame next = buffer.take();
    if (std::holds_alternative<NeedMoreBytes>(next)) return taken;
    const bool refused = std::holds_alternative<RelayRefusal>(next);
    taken.push_back(std::move(next));
    if (refused) return taken;  // a refusal repeats for ever
  }
  ADD_FAILURE() << "take() never asked for more bytes";
  return taken;
}

// Feeds the stream in reads of `read_size` bytes and collects every outcome,
// each tagged with the read after which it came; a refusal ends the feed, as
// it ends a connection.
std::vector<std::pair<std::size_t, TakenFrame>> feed(const Bytes& stream, std::size_t read_size) {
  ChannelReceiveBuffer buffer;
  std::vector<std::pair<std::size_t, TakenFrame>> outcomes;
  std::size_t reads = 0;
  for (std::size_t at = 0; at < stream.size(); at += read_size) {
    const std::size_t n = std::min(read_size, stream.size() - at);
    buffer.append(std::span(stream).subspan(at, n));
    ++reads;
    for (auto& t : take_all(buffer)) {
      const bool refused = std::holds_alternative<RelayRefusal>(t);
      outcomes.emplace_back(reads, std::move(t));
      if (refused) return outcomes;
    }
  }
  return outcomes;
}

TEST(ChannelFrame, EncodesHeaderThenPayload) {
  EXPECT_EQ(frame(7, {1, 2, 3}), (Bytes{'Z', 'K', 'C', '1', 7, 0, 3, 0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(frame(1, {}), header(1, 0));
  const Bytes largest(kMaxChannelFramePayload, 0xEE);
  EXPECT_EQ(frame(4, largest).size(), kChannelFrameHeaderSize + kMaxChannelFramePayload);
}

TEST(ChannelFrame, EncoderRefusesPayloadNoReaderAccepts) {
  const Bytes too_big(kMaxChannelFramePayload + 1, 0);
  const auto encoded = encode_channel_frame(4, too_big);
  ASSERT_FALSE(encoded);
  EXPECT_NE(encoded.error().find("8388609"), std::string::npos) << encoded.error();
}

TEST(ChannelFrame, ReadSizesDeliverEveryFrameOnceAndWhole) {
  const Bytes one = frame(1, bytes_of("hello"));
  const Bytes two = frame(4, Bytes(70000, 0x5A));  // holds "Z"s: no false magic
  const Bytes empty = frame(6, {});
  const Bytes stream = joined({one, two, empty});
  const std::vector<TakenFrame> expected = {ChannelFrame{1, bytes_of("hello")}, ChannelFrame{4, Bytes(70000, 0x5A)},
                                            ChannelFrame{6, {}}};
  for (const std::size_t read_size : {std::size_t{1}, std::size_t{3}, std::size_t{9}, std::size_t{4096},
                                      stream.size()}) {
    SCOPED_TRACE("read size " + std::to_string(read_size));
    const auto outcomes = feed(stream, read_size);
    ASSERT_EQ(outcomes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(outcomes[i].second, expected[i]) << i;
  }
  // One byte per read: each frame comes with its own last byte, not before.
  const auto bytewise = feed(stream, 1);
  EXPECT_EQ(bytewise[0].first, one.size());
  EXPECT_EQ(bytewise[1].first, one.size() + two.size());
  EXPECT_EQ(bytewise[2].first, stream.size());
}

TEST(ChannelFrame, TwoFramesInOneReadComeOneCallEach) {
  ChannelReceiveBuffer buffer;
  buffer.append(joined({frame(1, bytes_of("a")), frame(2, bytes_of("bc"))}));
  EXPECT_EQ(buffer.take(), TakenFrame(ChannelFrame{1, bytes_of("a")}));
  EXPECT_EQ(buffer.take(), TakenFrame(ChannelFrame{2, bytes_of("bc")}));
  EXPECT_EQ(buffer.take(), TakenFrame(NeedMoreBytes{}));
  EXPECT_EQ(buffer.buffered(), 0u);
}

TEST(ChannelFrame, GarbageAndLimits) {
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<TakenFrame> expected;
    std::size_t left;  // bytes still held afterwards
  };
  const Bytes max_payload(kMaxChannelFramePayload, 0x11);
  // A rejected header is searched like other bytes: the frame that stands
  // where its payload would be is found.
  const Bytes inner = frame(3, bytes_of("in"));
  const std::vector<Case> cases = {
      {"garbage in front", joined({bytes_of("xyz"), frame(1, bytes_of("t"))}), {ChannelFrame{1, bytes_of("t")}}, 0},
      {"garbage between", joined({frame(1, {}), bytes_of("--zz\n"), frame(2, {})}),
       {ChannelFrame{1, {}}, ChannelFrame{2, {}}}, 0},
      {"eight bytes without magic keep their last three", bytes_of("abcdefgh"), {}, 3},
      {"magic split by garbage end", joined({bytes_of("12345ZKC"), Bytes{'1', 9, 0, 0, 0, 0, 0}}),
       {ChannelFrame{9, {}}}, 0},
      {"reserved byte not examined", header(5, 0, 0xFF), {ChannelFrame{5, {}}}, 0},
      {"length at the limit", joined({header(8, kMaxChannelFramePayload), max_payload}),
       {ChannelFrame{8, max_payload}}, 0},
      {"length one over the limit is skipped", joined({header(8, kMaxChannelFramePayload + 1), inner}),
       {ChannelFrame{3, bytes_of("in")}}, 0},
      {"length far over the limit", joined({header(8, 0xFFFFFFFF), bytes_of("junk"), inner}),
       {ChannelFrame{3, bytes_of("in")}}, 0},
      {"a header waits for its payload", joined({header(8, 5), bytes_of("abc")}), {}, 13},
      {"a later '-' line is garbage", joined({frame(1, {}), bytes_of("-ERR late\n"), frame(2, {})}),
       {ChannelFrame{1, {}}, ChannelFrame{2, {}}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelReceiveBuffer buffer;
    buffer.append(c.stream);
    EXPECT_EQ(take_all(buffer), c.expected);
    EXPECT_EQ(buffer.buffered(), c.left);
  }
}

TEST(ChannelFrame, RefusalLineBeforeTheFirstFrame) {
  struct Case {
    const char* name;
    Bytes stream;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"bare", bytes_of("-ERR\n"), "-ERR"},
      {"with reason", joined({bytes_of("-ERR pub busy\n"), frame(1, {})}), "-ERR pub busy"},
      {"a blank first is no refusal", bytes_of("  -ERR x \r\n"), ""},
      {"crlf", bytes_of("-ERR bad ticket\r\n"), "-ERR bad ticket"},
      {"invalid utf-8", Bytes{'-', 'E', 0xFF, 'x', '\n'}, "-E\xEF\xBF\xBDx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t read_size : {std::size_t{1}, c.stream.size()}) {
      const auto outcomes = feed(c.stream, read_size);
      if (c.text.empty()) {
        for (const auto& o : outcomes) EXPECT_FALSE(std::holds_alternative<RelayRefusal>(o.second));
        continue;
      }
      ASSERT_EQ(outcomes.size(), 1u);
      EXPECT_EQ(outcomes[0].second, TakenFrame(RelayRefusal{c.text}));
    }
  }
}

TEST(ChannelFrame, RefusalWaitsForItsLineFeedAndRepeats) {
  ChannelReceiveBuffer buffer;
  buffer.append(bytes_of("-"));
  EXPECT_EQ(buffer.take(), TakenFrame(NeedMoreBytes{}));
  buffer.append(bytes_of("ERR room"));
  EXPECT_EQ(buffer.take(), TakenFrame(NeedMoreBytes{}));
  buffer.append(bytes_of(" gone\n"));
  EXPECT_EQ(buffer.take(), TakenFrame(RelayRefusal{"-ERR room gone"}));
  EXPECT_EQ(buffer.take(), TakenFrame(RelayRefusal{"-ERR room gone"}));
  EXPECT_EQ(buffer.buffered(), 15u);
}

TEST(ChannelFrame, RefusalLineIsBounded) {
  // At the bound the line is still a refusal; one byte longer without a line
  // feed and the bytes are ordinary data, so a frame behind them is found.
  const std::string at_limit = "-" + std::string(kMaxRefusalLine - 1, 'r');
  ChannelReceiveBuffer refused;
  refused.append(bytes_of(at_limit + "\n"));
  EXPECT_EQ(refused.take(), TakenFrame(RelayRefusal{at_limit}));

  ChannelReceiveBuffer pending;
  pending.append(bytes_of(at_limit));
  EXPECT_EQ(pending.take(), TakenFrame(NeedMoreBytes{}));
  pending.append(bytes_of("r"));
  EXPECT_EQ(pending.take(), TakenFrame(NeedMoreBytes{}));
  EXPECT_EQ(pending.buffered(), 3u);
  pending.append(joined({bytes_of("\n"), frame(2, bytes_of("ok"))}));
  EXPECT_EQ(pending.take(), TakenFrame(ChannelFrame{2, bytes_of("ok")}));
}

}  // namespace
}  // namespace desk_protocol
