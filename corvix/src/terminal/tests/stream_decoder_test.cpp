// Chunked decoding: characters cut by a chunk boundary arrive whole.
#include <gtest/gtest.h>

#include "base/unicode_text.h"
#include "terminal/stream_decoder.h"

namespace corvix {
namespace {

enum class Pieces { viewed, handed_over };

std::string decode_in_pieces(StreamDecoder& decoder, std::string_view bytes, const std::vector<std::size_t>& cuts,
                             Pieces pieces = Pieces::viewed) {
  const auto decode = [&](std::string_view piece) {
    return pieces == Pieces::viewed ? decoder.decode(piece) : decoder.decode(std::string(piece));
  };
  std::string out;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    out += decode(bytes.substr(from, cut - from));
    from = cut;
  }
  out += decode(bytes.substr(from));
  return out + decoder.finish();
}

TEST(StreamDecoder, SplitsAtEveryBoundaryDecodeExactly) {
  struct Case {
    const char* encoding;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"UTF-8", "a\xC3\xA9\xE6\xA1\x8C\xF0\x9F\x98\x80z", "a\xC3\xA9\xE6\xA1\x8C\xF0\x9F\x98\x80z"},
      // "中文abc" in GBK
      {"GBK", "\xD6\xD0\xCE\xC4" "abc\xB1\xED", "\xE4\xB8\xAD\xE6\x96\x87" "abc\xE8\xA1\xA8"},
  };
  for (const auto& c : cases) {
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      auto decoder = StreamDecoder::for_encoding(c.encoding);
      ASSERT_TRUE(decoder);
      EXPECT_EQ(decode_in_pieces(decoder.value(), c.bytes, {cut}), c.text) << c.encoding << " cut at " << cut;
    }
    std::vector<std::size_t> every;
    for (std::size_t i = 1; i < c.bytes.size(); ++i) every.push_back(i);
    auto decoder = StreamDecoder::for_encoding(c.encoding);
    EXPECT_EQ(decode_in_pieces(decoder.value(), c.bytes, every), c.text) << c.encoding << " byte by byte";
  }
}

TEST(StreamDecoder, InvalidBytesAndAnUnfinishedTailBecomeReplacements) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{{"a\xFF" "b", "a" + r + "b"},
                                         {"\xC0\xAF", r + r},
                                         {"\xE6\xA1" "x", r + "x"},  // a truncated sequence, then ASCII
                                         {"\xED\xA0\x80", r + r + r},  // a surrogate
                                         {"ok\xF0\x9F\x98", "ok" + r}}) {  // unfinished at the end of the stream
    auto decoder = StreamDecoder::utf8();
    std::string text = decoder.decode(c.bytes);
    text += decoder.finish();
    EXPECT_EQ(text, c.text);
  }
  EXPECT_FALSE(StreamDecoder::for_encoding("no-such-encoding"));
}

// Against ICU's reading of the whole stream (one U+FFFD per maximal invalid
// subpart): each kind of sequence at every place of the first three 16-byte
// blocks, the stream whole and cut in two anywhere, its pieces viewed or
// handed over.
TEST(StreamDecoder, ReadsEverySequenceAsIcuWhereverItAndTheCutFall) {
  const std::string_view sequences[] = {
      "\xC3\xA9",          "\xE6\xA1\x8C",  "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",  // valid, of each length
      "\xFF",              "\x80\xBF",      "\xC1\xBF",          "\xE0\x9F\xBF",      // invalid bytes, overlong
      "\xED\xA0\x80",      "\xF4\x90\x80\x80", "\xF0\x8F\xBF\xBF",  "\xE6\xA1",          // surrogate, too high, cut short
      "\xF0\x9F\x98",      "\xC3",          "\x1B[0m\r\n",       "\xE6\xA1\xC3\xA9",   // then a character
  };
  for (const std::string_view sequence : sequences) {
    for (std::size_t at = 0; at < 48; ++at) {
      // The second one ends the stream, at another place of its block.
      const std::string bytes = std::string(at, 'a') + std::string(sequence) + std::string(17, 'b') + std::string(sequence);
      const std::string text = zembrik::decode_utf8_lossy(bytes);
      for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        for (const Pieces pieces : {Pieces::viewed, Pieces::handed_over}) {
          auto decoder = StreamDecoder::utf8();
          ASSERT_EQ(decode_in_pieces(decoder, bytes, {cut}, pieces), text)
              << "at " << at << ", cut at " << cut << (pieces == Pieces::viewed ? "" : ", handed over");
        }
      }
    }
  }
}

}  // namespace
}  // namespace corvix
