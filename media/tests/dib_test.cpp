// Bitmap blocks in tables: which headers are taken, where the pixels are
// found, row order and alpha; the block we write, byte for byte; BMP files.
#include "media/dib.h"

#include <gtest/gtest.h>

namespace zembrik::media {
namespace {

using Pixels = std::vector<std::uint8_t>;

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

struct Dib {
  std::uint32_t header = 40;
  std::int32_t width = 1, height = 1;
  std::uint16_t bits = 32;
  std::uint32_t compression = 0, colours = 0;
  std::string after_header;  // colour table or masks, then the pixels
  std::string block() const {
    std::string out;
    put32(out, header);
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height));
    out += {1, 0, static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
    put32(out, compression);
    for (int i = 0; i < 3; ++i) put32(out, 0);
    put32(out, colours);
    put32(out, 0);
    out.resize(header, '\0');
    return out + after_header;
  }
};

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out += static_cast<char>(v);
  return out;
}

TEST(Dib, ReadsTheBitmapsItTakesWithTheirRowsAndAlpha) {
  struct Case {
    const char* name;
    Dib dib;
    std::uint32_t width, height;
    Pixels rgba;
  };
  // 3 x 2, 24 bits: rows of 9 bytes of pixels and 3 of padding.
  const std::string rows24 = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0});
  const Pixels rows24_bottom_up{13, 12, 11, 255, 16, 15, 14, 255, 19, 18, 17, 255,
                                3,  2,  1,  255, 6,  5,  4,  255, 9,  8,  7,  255};
  for (const Case& c : {
           Case{"24 bits bottom up", {40, 3, 2, 24, 0, 0, rows24}, 3, 2, rows24_bottom_up},
           {"32 bits top down keeps its alpha", {40, 1, -2, 32, 0, 0, bytes({1, 2, 3, 4, 5, 6, 7, 8})}, 1, 2,
            Pixels{3, 2, 1, 4, 7, 6, 5, 8}},
           {"32 bits with alpha 0 stays transparent", {40, 1, 1, 32, 0, 0, bytes({9, 9, 9, 0})}, 1, 1,
            Pixels{9, 9, 9, 0}},
           {"two colours of table after the header", {40, 1, 1, 24, 0, 2, bytes({0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0})},
            1, 1, Pixels{3, 2, 1, 255}},
           {"five colours: pixels at byte 60", {40, 1, 1, 24, 0, 5, std::string(20, '\x7f') + bytes({1, 2, 3, 0})}, 1,
            1, Pixels{3, 2, 1, 255}},
           {"bit fields: three masks after the header",
            {40, 1, 1, 32, 3, 0, std::string(12, '\x7f') + bytes({1, 2, 3, 4})}, 1, 1, Pixels{3, 2, 1, 4}},
           {"a longer header", {124, 1, 1, 32, 0, 0, bytes({1, 2, 3, 4})}, 1, 1, Pixels{3, 2, 1, 4}},
       }) {
    SCOPED_TRACE(c.name);
    const auto picture = dib_to_rgba(c.dib.block());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, c.width);
    EXPECT_EQ(picture->height, c.height);
    EXPECT_EQ(picture->pixels, c.rgba);
  }
}

TEST(Dib, RefusesHeadersOutsideItsRulesAndShortBlocks) {
  const auto rows = [](std::int32_t width, std::int32_t height, int bits) {
    const std::size_t stride = (static_cast<std::size_t>(bits) * static_cast<std::size_t>(width) + 31) / 32 * 4;
    return std::string(stride * static_cast<std::size_t>(height < 0 ? -height : height), '\x10');
  };
  struct Case {
    const char* name;
    Dib dib;
    bool taken;
  };
  for (const Case& c : {
           Case{"16384 wide", {40, 16384, 1, 32, 0, 0, rows(16384, 1, 32)}, true},
           {"16385 wide", {40, 16385, 1, 32, 0, 0, rows(16385, 1, 32)}, false},
           {"16384 tall top down", {40, 1, -16384, 24, 0, 0, rows(1, 16384, 24)}, true},
           {"16385 tall", {40, 1, 16385, 24, 0, 0, rows(1, 16385, 24)}, false},
           {"width 0", {40, 0, 1, 32, 0, 0, rows(1, 1, 32)}, false},
           {"negative width", {40, -1, 1, 32, 0, 0, rows(1, 1, 32)}, false},
           {"height 0", {40, 1, 0, 32, 0, 0, rows(1, 1, 32)}, false},
           {"8 bits", {40, 4, 1, 8, 0, 0, rows(4, 1, 32)}, false},
           {"16 bits", {40, 2, 1, 16, 0, 0, rows(2, 1, 32)}, false},
           {"bit fields with 24 bits", {40, 1, 1, 24, 3, 0, std::string(12, '\0') + rows(1, 1, 24)}, false},
           {"compressed", {40, 1, 1, 32, 1, 0, rows(1, 1, 32)}, false},
           {"header under 40", {36, 1, 1, 32, 0, 0, rows(1, 1, 32) + "xxxx"}, false},
           {"one byte short", {40, 3, 2, 24, 0, 0, rows(3, 2, 24).substr(1)}, false},
           {"a colour table beyond the block", {40, 1, 1, 32, 0, 0x40000000, rows(1, 1, 32)}, false},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dib_to_rgba(c.dib.block()).has_value(), c.taken);
  }
  EXPECT_FALSE(dib_to_rgba(Dib{}.block().substr(0, 43)));
  EXPECT_FALSE(dib_to_rgba(""));
}

TEST(Dib, WritesTheBlockByteForByte) {
  const RgbaPicture one{1, 1, {10, 20, 30, 40}};
  std::string header;
  for (const std::uint32_t v : {40u, 1u, 1u}) put32(header, v);
  header += bytes({1, 0, 32, 0});
  for (const std::uint32_t v : {0u, 4u, 0u, 0u, 0u, 0u}) put32(header, v);
  EXPECT_EQ(rgba_to_dib(one), header + bytes({30, 20, 10, 40}));

  // 2 x 2: the bottom row first.
  const RgbaPicture square{2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  const std::string dib = rgba_to_dib(square);
  ASSERT_EQ(dib.size(), 56u);
  EXPECT_EQ(dib.substr(40), bytes({11, 10, 9, 12, 15, 14, 13, 16, 3, 2, 1, 4, 7, 6, 5, 8}));
  const auto back = dib_to_rgba(dib);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels, square.pixels);

  const std::string bmp = bmp_file(dib);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  std::string file_header = "BM";
  for (const std::uint32_t v : {14u + 56u, 0u, 54u}) put32(file_header, v);
  EXPECT_EQ(bmp.substr(0, 14), file_header);
  EXPECT_EQ(dib_of_bmp_file(bmp), std::string_view(dib));
  EXPECT_FALSE(dib_of_bmp_file("GIF89a........"));
  EXPECT_FALSE(dib_of_bmp_file("BM"));
}

}  // namespace
}  // namespace zembrik::media
