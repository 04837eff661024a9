#include "media/png.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <new>

namespace zembrik::media {

namespace {

using Step = PngFailure::Step;

// Ancillary chunks that could ask the decoder for much memory are cut here.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;

// What libpng reports through its error callback, which then leaves the
// library for the setjmp of the call in progress.
struct Failure {
  std::string text;
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  static_cast<Failure*>(png_get_error_ptr(png))->text = message ? message : "";
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

struct Source {
  const unsigned char* data;
  std::size_t size, at;
};

void read_from(png_structp png, png_bytep into, png_size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (length > source->size - source->at) png_error(png, "the PNG data ends early");
  std::memcpy(into, source->data + source->at, length);
  source->at += length;
}

void write_to(png_structp png, png_bytep data, png_size_t length) {
  try {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    png_error(png, "out of memory");
  }
}

void flush_nothing(png_structp) {}

struct Decoding {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Failure failure;
  Step step = Step::read_header;
  PngColour colour = PngColour::rgba;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> samples;
  std::vector<png_bytep> rows;
  ~Decoding() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Header, checks, then the image data into `samples`. Only `d` is touched
// after a return through setjmp.
bool decode_into(Decoding& d, Source& source, const PictureBudget* budget) {
  if (setjmp(png_jmpbuf(d.png))) return false;
  png_set_user_limits(d.png, kMaxPngSide, kMaxPngSide);
  png_set_chunk_malloc_max(d.png, kMaxChunkBytes);
  png_set_read_fn(d.png, &source, read_from);
  png_read_info(d.png, d.info);
  d.width = png_get_image_width(d.png, d.info);
  d.height = png_get_image_height(d.png, d.info);
  d.colour = static_cast<PngColour>(png_get_color_type(d.png, d.info));
  if (d.colour == PngColour::indexed || d.colour == PngColour::grayscale_alpha) {
    d.step = Step::colour;
    d.failure.text = colour_name(d.colour);
    return false;
  }
  const std::uint64_t pixels = std::uint64_t{d.width} * d.height;
  if (d.width == 0 || d.height == 0 || d.width > kMaxPngSide || d.height > kMaxPngSide ||
      pixels * 4 > kMaxRgbaBytes) {
    d.failure.text = "the picture is larger than " + std::to_string(kMaxPngSide) + " pixels a side";
    return false;
  }
  if (budget && !fits_budget(*budget, d.width, d.height)) {
    d.failure.text = "the picture of " + std::to_string(d.width) + "x" + std::to_string(d.height) +
                     " pixels is larger than " + std::to_string(budget->max_pixels) + " pixels";
    return false;
  }
  if (png_get_bit_depth(d.png, d.info) == 16) png_set_strip_16(d.png);
  if (d.colour == PngColour::grayscale && png_get_bit_depth(d.png, d.info) < 8) png_set_expand_gray_1_2_4_to_8(d.png);
  png_set_interlace_handling(d.png);
  png_read_update_info(d.png, d.info);
  const std::size_t stride = png_get_rowbytes(d.png, d.info);
  d.step = Step::decode;
  try {
    d.samples.resize(stride * d.height);
    d.rows.resize(d.height);
  } catch (const std::bad_alloc&) {
    d.failure.text = "out of memory";
    return false;
  }
  for (std::uint32_t y = 0; y < d.height; ++y) d.rows[y] = d.samples.data() + stride * y;
  png_read_image(d.png, d.rows.data());
  return true;
}

struct Encoding {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Failure failure;
  Step step = Step::write_header;
  std::string out;
  std::vector<png_bytep> rows;
  ~Encoding() { png_destroy_write_struct(&png, &info); }
};

bool encode_into(Encoding& e, const RgbaPicture& picture) {
  if (setjmp(png_jmpbuf(e.png))) return false;
  png_set_write_fn(e.png, &e.out, write_to, flush_nothing);
  png_set_IHDR(e.png, e.info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(e.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(e.png, Z_BEST_SPEED);
  png_write_info(e.png, e.info);
  e.step = Step::write_pixels;
  png_write_image(e.png, e.rows.data());
  e.step = Step::finish;
  png_write_end(e.png, nullptr);
  return true;
}

std::uint32_t big_endian(const char* at) {
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

void put_big_endian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// libpng writes the image data in chunks of its buffer's size: they become
// one IDAT. `png` is our own encoder's output: signature, IHDR, IDATs, IEND.
std::variant<std::string, PngFailure> with_one_idat(const std::string& png) {
  std::string data;
  std::string head = png.substr(0, 8 + 25);  // signature and IHDR
  for (std::size_t at = head.size(); at + 12 <= png.size();) {
    const std::uint32_t length = big_endian(png.data() + at);
    if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) data.append(png, at + 8, length);
    at += 12 + std::size_t{length};
  }
  if (data.size() > 0x7FFFFFFF) return PngFailure{Step::finish, "the image data does not fit one chunk"};
  std::string out = std::move(head);
  out.reserve(out.size() + data.size() + 24);
  put_big_endian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  out += "IDAT";
  out += data;
  put_big_endian(out, static_cast<std::uint32_t>(
                          crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(out.data() + type_at),
                                static_cast<uInt>(out.size() - type_at))));
  put_big_endian(out, 0);
  out += "IEND";
  put_big_endian(out, 0xAE426082);  // the CRC of "IEND"
  return out;
}

}  // namespace

std::string_view colour_name(PngColour colour) {
  switch (colour) {
    case PngColour::grayscale: return "Grayscale";
    case PngColour::rgb: return "Rgb";
    case PngColour::indexed: return "Indexed";
    case PngColour::grayscale_alpha: return "GrayscaleAlpha";
    case PngColour::rgba: return "Rgba";
  }
  return "Unknown";
}

std::variant<std::string, PngFailure> encode_png(const RgbaPicture& picture) {
  if (picture.width == 0 || picture.height == 0 || picture.width > kMaxPngSide || picture.height > kMaxPngSide ||
      picture.pixels.size() != std::size_t{picture.width} * picture.height * 4)
    return PngFailure{Step::write_header, "invalid picture size"};
  Encoding e;
  e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e.failure, on_error, on_warning);
  if (!e.png) return PngFailure{Step::write_header, "cannot start the encoder"};
  e.info = png_create_info_struct(e.png);
  if (!e.info) return PngFailure{Step::write_header, "cannot start the encoder"};
  e.rows.resize(picture.height);
  for (std::uint32_t y = 0; y < picture.height; ++y)
    e.rows[y] = const_cast<png_bytep>(picture.pixels.data() + std::size_t{picture.width} * 4 * y);
  if (!encode_into(e, picture)) return PngFailure{e.step, std::move(e.failure.text)};
  return with_one_idat(e.out);
}

std::variant<RgbaPicture, PngFailure> decode_png(std::string_view bytes, const PictureBudget* budget) {
  Decoding d;
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.failure, on_error, on_warning);
  if (!d.png) return PngFailure{Step::read_header, "cannot start the decoder"};
  d.info = png_create_info_struct(d.png);
  if (!d.info) return PngFailure{Step::read_header, "cannot start the decoder"};
  Source source{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
  if (!decode_into(d, source, budget)) return PngFailure{d.step, std::move(d.failure.text)};

  RgbaPicture picture{d.width, d.height, {}};
  if (d.colour == PngColour::rgba) {
    picture.pixels = std::move(d.samples);
    return picture;
  }
  const std::size_t channels = d.colour == PngColour::rgb ? 3 : 1;
  const std::size_t count = std::size_t{d.width} * d.height;
  try {
    picture.pixels.resize(count * 4);
  } catch (const std::bad_alloc&) {
    return PngFailure{Step::decode, "out of memory"};
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* from = d.samples.data() + i * channels;
    std::uint8_t* to = picture.pixels.data() + i * 4;
    to[0] = from[0];
    to[1] = from[channels == 3 ? 1 : 0];
    to[2] = from[channels == 3 ? 2 : 0];
    to[3] = 255;
  }
  return picture;
}

std::string clip_image_failure_text(const PngFailure& failure) {
  switch (failure.step) {
    case Step::read_header: return "PNG 读头失败：" + failure.text;
    case Step::decode: return "PNG 解码失败：" + failure.text;
    case Step::colour:
      return "PNG 颜色类型 " + failure.text + " 不支持（我们只发 RGBA，收到别的说明对面不是同一版）";
    case Step::write_header: return "PNG 写头失败：" + failure.text;
    case Step::write_pixels: return "PNG 写像素失败：" + failure.text;
    case Step::finish: return "PNG 收尾失败：" + failure.text;
  }
  return failure.text;
}

}  // namespace zembrik::media
