// The block scans against loops over the single bytes, with the byte that
// matters at every place of the first three 16-byte blocks.
#include "base/byte_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::size_t ascii_prefix_by_bytes(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

std::size_t json_plain_prefix_by_bytes(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x20 && bytes[i] != '"' && bytes[i] != '\\') ++i;
  return i;
}

std::uint64_t utf16_length_by_bytes(std::string_view bytes) {
  std::uint64_t units = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

TEST(ByteScan, AnswersAsTheByteLoopForEveryByteAtEveryPlace) {
  constexpr std::size_t kSpan = 48;
  // ASCII, continuation bytes, and leads of characters beyond the BMP around the byte.
  for (const char filler : {'x', '\xA9', '\xF0'}) {
    for (int value = 0; value < 256; ++value) {
      for (std::size_t at = 0; at < kSpan; ++at) {
        std::string bytes(kSpan, filler);
        bytes[at] = static_cast<char>(value);
        // Ending at the byte, and going on past it.
        for (const std::size_t length : {at + 1, kSpan}) {
          const std::string_view scanned = std::string_view(bytes).substr(0, length);
          const auto where = ::testing::Message() << "filler " << int(static_cast<unsigned char>(filler)) << ", byte "
                                                  << value << " at " << at << " of " << length;
          EXPECT_EQ(zembrik::ascii_prefix(scanned), ascii_prefix_by_bytes(scanned)) << where;
          EXPECT_EQ(zembrik::json_plain_prefix(scanned), json_plain_prefix_by_bytes(scanned)) << where;
          EXPECT_EQ(zembrik::utf16_length(scanned), utf16_length_by_bytes(scanned)) << where;
        }
      }
    }
  }
}

}  // namespace
