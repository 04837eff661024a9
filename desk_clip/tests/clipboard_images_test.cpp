// Clipboard pictures under Xvfb, with xclip as the other program: PNG and
// bitmaps in, our PNG out; a written picture reads back as the same bytes;
// refused PNGs leave the clipboard as it was.
#include "desk_clip/clipboard_images.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <variant>

#include "media/dib.h"
#include "media/png.h"
#include "tests/support/clipboard_server.h"
#include "tests/support/xclip.h"
#include "desk_clip/clipboard_access.h"

namespace desk_clip {
namespace {

using namespace std::chrono_literals;
using zembrik::testing::ClipboardServer;
using zembrik::testing::eventually;
using zembrik::testing::Xclip;
namespace media = zembrik::media;

std::unique_ptr<platform::Clipboard> opened_clipboard() {
  auto clipboard = platform::Clipboard::open();
  EXPECT_TRUE(clipboard) << clipboard.error();
  return clipboard ? std::move(clipboard.value()) : nullptr;
}

media::RgbaPicture picture(std::uint32_t width, std::uint32_t height) {
  media::RgbaPicture p{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<std::uint8_t>(i * 37 + i / 401);
  return p;
}

std::string png_of(const media::RgbaPicture& p) { return std::get<std::string>(media::encode_png(p)); }

media::RgbaPicture decoded(const std::string& png) { return std::get<media::RgbaPicture>(media::decode_png(png)); }

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// A one-row PNG of another colour type, made by hand.
std::string other_png(int colour, const std::string& samples, const std::string& extra_chunk = {}) {
  auto chunk = [](std::string& out, const std::string& type, const std::string& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                static_cast<uInt>(body.size()))));
  };
  const std::size_t channels = colour == 0 || colour == 3 ? 1 : colour == 4 ? 2 : 3;
  std::string header;
  put32(header, static_cast<std::uint32_t>(samples.size() / channels));
  put32(header, 1);
  header += {8, static_cast<char>(colour), 0, 0, 0};
  const std::string raw = '\0' + samples;
  std::string packed(compressBound(static_cast<uLong>(raw.size())), '\0');
  uLongf size = static_cast<uLongf>(packed.size());
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(size);
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", header);
  if (!extra_chunk.empty()) chunk(png, extra_chunk.substr(0, 4), extra_chunk.substr(4));
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

TEST(ViewerClipboardImages, PicturesOfOthersBecomeOurPng) {
  auto clipboard = opened_clipboard();
  ASSERT_TRUE(clipboard);
  const media::RgbaPicture small = picture(5, 3);
  const media::RgbaPicture large = picture(600, 400);  // its PNG comes in pieces
  std::string grey_rgba;
  for (const char g : std::string{10, 20, 30}) grey_rgba += std::string{g, g, g, '\xff'};
  struct Case {
    const char* name;
    std::string target, offered;
    std::string png;  // what the reader gives
  };
  for (const Case& c : {
           Case{"our own PNG, byte for byte", "image/png", png_of(small), png_of(small)},
           {"a large one", "image/png", png_of(large), png_of(large)},
           {"grey becomes RGBA", "image/png", other_png(0, {10, 20, 30}),
            png_of({3, 1, std::vector<std::uint8_t>(grey_rgba.begin(), grey_rgba.end())})},
           {"a bitmap only", "image/bmp", media::bmp_file(media::rgba_to_dib(small)), png_of(small)},
       }) {
    SCOPED_TRACE(c.name);
    Xclip owner({"-t", c.target, "-i"}, c.offered);
    std::optional<std::string> got;
    EXPECT_TRUE(eventually([&] { return (got = read_clipboard_image_png(*clipboard)) == c.png; }, 20s))
        << (got ? got->size() : 0);
  }
  struct Refused {
    const char* name;
    std::string target, offered;
  };
  for (const Refused& r : {Refused{"not a PNG", "image/png", "GIF89a not a png"},
                           {"a palette PNG", "image/png", other_png(3, {0}, std::string("PLTE") + '\0' + '\0' + '\0')},
                           {"a bitmap of 16 bits", "image/bmp", "BM" + std::string(12, '\0') +
                                                                    std::string("\x28\0\0\0\1\0\0\0\1\0\0\0\1\0\x10\0", 16) +
                                                                    std::string(28, '\0')},
                           {"a text", "UTF8_STRING", "just words"}}) {
    SCOPED_TRACE(r.name);
    Xclip owner({"-t", r.target, "-i"}, r.offered);
    ASSERT_TRUE(eventually([&] { return Xclip::read(r.target) == r.offered; }, 20s));
    EXPECT_FALSE(read_clipboard_image_png(*clipboard));
  }
}

TEST(ViewerClipboardImages, AWrittenPictureReachesOthersAndReadsBackAsTheSameBytes) {
  auto clipboard = opened_clipboard();
  ASSERT_TRUE(clipboard);
  for (const media::RgbaPicture& p : {picture(2, 2), picture(700, 300)}) {
    SCOPED_TRACE(std::to_string(p.width) + "x" + std::to_string(p.height));
    const std::string png = png_of(p);
    const auto written = write_clipboard_image_png(*clipboard, png);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written.value().width, p.width);
    EXPECT_EQ(written.value().height, p.height);
    EXPECT_TRUE(read_clipboard_image_png(*clipboard) == png);
    const ClipboardServer serving(*clipboard);
    EXPECT_TRUE(Xclip::read("image/png") == png);
    const std::string bmp = Xclip::read("image/bmp");
    EXPECT_TRUE(bmp == media::bmp_file(media::rgba_to_dib(p))) << bmp.size();
  }
  // An RGB PNG is written opaque.
  const auto rgb = write_clipboard_image_png(*clipboard, other_png(2, {1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(rgb) << rgb.error();
  EXPECT_EQ(rgb.value().width, 2u);
  const auto back = read_clipboard_image_png(*clipboard);
  ASSERT_TRUE(back);
  EXPECT_EQ(decoded(*back).pixels, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
}

TEST(ViewerClipboardImages, RefusedPngsLeaveTheClipboardAsItWas) {
  auto clipboard = opened_clipboard();
  ASSERT_TRUE(clipboard);
  ASSERT_TRUE(write_clipboard_text(*clipboard, "kept"));
  const std::string good = png_of(picture(4, 4));
  struct Case {
    const char* name;
    std::string png;
    std::string starts;
  };
  for (const Case& c : {
           Case{"palette", other_png(3, {0}, std::string("PLTE") + '\0' + '\0' + '\0'),
                "PNG 颜色类型 Indexed 不支持（我们只发 RGBA，收到别的说明对面不是同一版）"},
           {"grey with alpha", other_png(4, {1, 2}),
            "PNG 颜色类型 GrayscaleAlpha 不支持（我们只发 RGBA，收到别的说明对面不是同一版）"},
           {"not a PNG", "plain text", "PNG 读头失败："},
           {"cut short", good.substr(0, good.size() - 20), "PNG 解码失败："},
       }) {
    SCOPED_TRACE(c.name);
    const auto written = write_clipboard_image_png(*clipboard, c.png);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with(c.starts)) << written.error();
    EXPECT_EQ(read_clipboard_text(*clipboard), "kept");
  }
}

}  // namespace
}  // namespace desk_clip
