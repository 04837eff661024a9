// The clipboard's PNG: equal pixels give equal bytes in the one layout both
// programs write; colour types convert to RGBA by their rules; oversized,
// truncated and corrupt pictures are refused, the oversized ones from their
// header alone.
#include "media/png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <random>

namespace zembrik::media {
namespace {

using Step = PngFailure::Step;

std::uint32_t big_endian(const std::string& s, std::size_t at) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data() + at);
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

void put(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void chunk(std::string& out, const char* type, const std::string& data) {
  put(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = type + data;
  out += body;
  put(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                            static_cast<uInt>(body.size()))));
}

std::string header(std::uint32_t width, std::uint32_t height, int depth, int colour) {
  std::string data;
  put(data, width);
  put(data, height);
  data += {static_cast<char>(depth), static_cast<char>(colour), 0, 0, 0};
  return data;
}

// A PNG made by hand: rows of raw samples, each with filter byte 0.
std::string crafted(std::uint32_t width, std::uint32_t height, int depth, int colour,
                    const std::vector<std::string>& rows, const std::vector<std::pair<const char*, std::string>>& extra = {}) {
  std::string raw;
  for (const std::string& row : rows) raw += '\0' + row;
  std::string packed(compressBound(static_cast<uLong>(raw.size())), '\0');
  uLongf packed_size = static_cast<uLongf>(packed.size());
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(packed_size);
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", header(width, height, depth, colour));
  for (const auto& [type, data] : extra) chunk(png, type, data);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

RgbaPicture random_picture(std::uint32_t width, std::uint32_t height, unsigned seed) {
  std::mt19937 random(seed);
  RgbaPicture p{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (auto& byte : p.pixels) byte = static_cast<std::uint8_t>(random() % 7 == 0 ? random() : random() % 4);
  return p;
}

std::string encoded(const RgbaPicture& picture) {
  auto result = encode_png(picture);
  EXPECT_TRUE(std::holds_alternative<std::string>(result));
  return std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : std::string();
}

TEST(Png, EqualPixelsGiveEqualBytesInOneLayoutAndComeBackWhole) {
  for (const RgbaPicture& picture : {random_picture(1, 1, 1), random_picture(3, 2, 2), random_picture(257, 31, 3),
                                     random_picture(kMaxPngSide, 1, 4), random_picture(1, kMaxPngSide, 5),
                                     random_picture(700, 500, 6)}) {
    SCOPED_TRACE(std::to_string(picture.width) + "x" + std::to_string(picture.height));
    const std::string png = encoded(picture);
    EXPECT_EQ(encoded(RgbaPicture(picture)), png);

    // Signature, IHDR, one IDAT, IEND and nothing else.
    ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    std::vector<std::string> types;
    std::string idat;
    for (std::size_t at = 8; at + 12 <= png.size();) {
      const std::uint32_t length = big_endian(png, at);
      types.push_back(png.substr(at + 4, 4));
      if (types.back() == "IDAT") idat = png.substr(at + 8, length);
      if (types.back() == "IHDR") {
        EXPECT_EQ(png.substr(at + 8, length), header(picture.width, picture.height, 8, 6));
      }
      at += 12 + std::size_t{length};
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // Every row Sub-filtered; libpng gives a picture one pixel wide, where
    // Sub changes nothing, filter None.
    std::string raw((std::size_t{picture.width} * 4 + 1) * picture.height, '\0');
    uLongf raw_size = static_cast<uLongf>(raw.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, reinterpret_cast<const Bytef*>(idat.data()),
                         static_cast<uLong>(idat.size())),
              Z_OK);
    ASSERT_EQ(raw_size, raw.size());
    const char filter = picture.width == 1 ? 0 : 1;
    for (std::uint32_t y = 0; y < picture.height; ++y) ASSERT_EQ(raw[(std::size_t{picture.width} * 4 + 1) * y], filter);

    const auto back = decode_png(png);
    ASSERT_TRUE(std::holds_alternative<RgbaPicture>(back));
    EXPECT_EQ(std::get<RgbaPicture>(back).width, picture.width);
    EXPECT_EQ(std::get<RgbaPicture>(back).height, picture.height);
    EXPECT_TRUE(std::get<RgbaPicture>(back).pixels == picture.pixels);
  }
}

TEST(Png, ColourTypesBecomeRgbaByTheirRules) {
  using PixelBytes = std::vector<std::uint8_t>;
  struct Case {
    const char* name;
    std::string png;
    PixelBytes rgba;
  };
  const std::string rgb_row{10, 20, 30, 40, 50, 60};
  for (const Case& c : {
           Case{"grey", crafted(2, 1, 8, 0, {{7, static_cast<char>(200)}}), PixelBytes{7, 7, 7, 255, 200, 200, 200, 255}},
           {"rgb", crafted(2, 1, 8, 2, {rgb_row}), PixelBytes{10, 20, 30, 255, 40, 50, 60, 255}},
           {"rgb with a transparency chunk stays opaque",
            crafted(2, 1, 8, 2, {rgb_row}, {{"tRNS", std::string{0, 10, 0, 20, 0, 30}}}),
            PixelBytes{10, 20, 30, 255, 40, 50, 60, 255}},
           {"rgba as stored", crafted(1, 2, 8, 6, {{1, 2, 3, 0}, {4, 5, 6, 7}}), PixelBytes{1, 2, 3, 0, 4, 5, 6, 7}},
           {"16-bit grey keeps its high byte", crafted(2, 1, 16, 0, {{0x12, 0x34, static_cast<char>(0xAB), 0x01}}),
            PixelBytes{0x12, 0x12, 0x12, 255, 0xAB, 0xAB, 0xAB, 255}},
           {"1-bit grey scaled to 8", crafted(3, 1, 1, 0, {{static_cast<char>(0b10100000)}}),
            PixelBytes{255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
       }) {
    SCOPED_TRACE(c.name);
    const auto result = decode_png(c.png);
    ASSERT_TRUE(std::holds_alternative<RgbaPicture>(result))
        << clip_image_failure_text(std::get<PngFailure>(result));
    EXPECT_EQ(std::get<RgbaPicture>(result).pixels, c.rgba);
  }
  struct Refused {
    std::string png;
    const char* name;
  };
  for (const Refused& r : {Refused{crafted(1, 1, 8, 3, {{0}}, {{"PLTE", std::string(3, '\0')}}), "Indexed"},
                           {crafted(1, 1, 8, 4, {{9, 9}}), "GrayscaleAlpha"}}) {
    const auto result = decode_png(r.png);
    ASSERT_TRUE(std::holds_alternative<PngFailure>(result)) << r.name;
    EXPECT_EQ(std::get<PngFailure>(result).step, Step::colour);
    EXPECT_EQ(clip_image_failure_text(std::get<PngFailure>(result)),
              std::string("PNG 颜色类型 ") + r.name + " 不支持（我们只发 RGBA，收到别的说明对面不是同一版）");
  }
}

TEST(Png, OversizedPicturesAreRefusedFromTheirHeader) {
  struct Case {
    std::uint32_t width, height;
  };
  for (const Case& c : {Case{100000, 100000}, {kMaxPngSide + 1, 1}, {1, kMaxPngSide + 1}, {0x7FFFFFFF, 0x7FFFFFFF}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // The header alone, with a few bytes of image data behind it: reserving
    // memory for the declared picture would take gigabytes, or fail.
    const std::string png = crafted(c.width, c.height, 8, 6, {std::string(16, 'x')});
    const auto start = std::chrono::steady_clock::now();
    const auto result = decode_png(png);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_TRUE(std::holds_alternative<PngFailure>(result));
    EXPECT_EQ(std::get<PngFailure>(result).step, Step::read_header);
    EXPECT_FALSE(std::get<PngFailure>(result).text.empty());
  }
  // The encoder takes the same bounds.
  for (const RgbaPicture& bad : {RgbaPicture{kMaxPngSide + 1, 1, std::vector<std::uint8_t>((kMaxPngSide + 1) * 4)},
                                 RgbaPicture{0, 0, {}}, RgbaPicture{2, 2, std::vector<std::uint8_t>(15)}}) {
    const auto result = encode_png(bad);
    ASSERT_TRUE(std::holds_alternative<PngFailure>(result));
    EXPECT_EQ(std::get<PngFailure>(result).step, Step::write_header);
  }
}

TEST(Png, TruncatedOrCorruptDataIsRefused) {
  const std::string png = encoded(random_picture(64, 64, 9));
  const std::size_t idat_at = 8 + 25;
  struct Case {
    const char* name;
    std::string bytes;
    Step step;
  };
  auto flipped = [&](std::size_t at) {
    std::string bytes = png;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    return bytes;
  };
  for (const Case& c : {
           Case{"nothing", "", Step::read_header},
           {"not a PNG", "GIF89a" + png.substr(6), Step::read_header},
           {"signature only", png.substr(0, 8), Step::read_header},
           {"half a header", png.substr(0, 20), Step::read_header},
           {"header without image data", png.substr(0, idat_at), Step::read_header},
           {"image data cut short", png.substr(0, idat_at + (png.size() - idat_at) / 2), Step::decode},
           {"header changed under its checksum", flipped(8 + 8 + 2), Step::read_header},
           {"image data changed under its checksum", flipped(idat_at + 8 + 40), Step::decode},
       }) {
    SCOPED_TRACE(c.name);
    const auto result = decode_png(c.bytes);
    ASSERT_TRUE(std::holds_alternative<PngFailure>(result));
    EXPECT_EQ(std::get<PngFailure>(result).step, c.step) << std::get<PngFailure>(result).text;
    EXPECT_FALSE(std::get<PngFailure>(result).text.empty());
  }
}

TEST(Png, FailureTextsOfTheClipboard) {
  struct Case {
    Step step;
    const char* text;
  };
  for (const Case& c : {Case{Step::read_header, "PNG 读头失败：why"}, {Step::decode, "PNG 解码失败：why"},
                        {Step::write_header, "PNG 写头失败：why"}, {Step::write_pixels, "PNG 写像素失败：why"},
                        {Step::finish, "PNG 收尾失败：why"}})
    EXPECT_EQ(clip_image_failure_text({c.step, "why"}), c.text);
}

}  // namespace
}  // namespace zembrik::media
