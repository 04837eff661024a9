// PNG pictures of the clipboard: one deterministic encoder, so that equal
// pixels always give equal bytes on both ends of a session, and a decoder
// that checks the picture's size from its header before it reserves memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "media/picture_budget.h"

namespace zembrik::media {

// The largest width and height either way.
inline constexpr std::uint32_t kMaxPngSide = 16384;
// What a picture of the largest size takes as RGBA.
inline constexpr std::uint64_t kMaxRgbaBytes = std::uint64_t{kMaxPngSide} * kMaxPngSide * 4;

// 8-bit red, green, blue, alpha; rows top first, without padding.
struct RgbaPicture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

// PNG colour types by their number in the header.
enum class PngColour : std::uint8_t { grayscale = 0, rgb = 2, indexed = 3, grayscale_alpha = 4, rgba = 6 };
// "Grayscale", "Rgb", "Indexed", "GrayscaleAlpha", "Rgba".
std::string_view colour_name(PngColour colour);

struct PngFailure {
  enum class Step {
    read_header,   // signature, header and chunks before the image data
    decode,        // the image data
    colour,        // a colour type we do not convert; `text` is its name
    write_header,  // signature and header
    write_pixels,  // the image data
    finish,        // the end of the stream
  };
  Step step;
  std::string text;  // the library's own words, or the colour type's name
};

// The PNG of a picture: IHDR (8-bit RGBA, not interlaced), one IDAT with
// every row Sub-filtered (None for a picture one pixel wide) and deflated at the fastest setting, IEND; nothing else.
std::variant<std::string, PngFailure> encode_png(const RgbaPicture& picture);

// The first image of a PNG as RGBA: grey g gives (g, g, g, 255), RGB gets
// alpha 255, RGBA is taken as stored; palettes, transparency chunks and gamma
// are not applied. 16-bit samples keep their high byte and grey of 1, 2 or 4
// bits is scaled to 8. Indexed and grey-with-alpha pictures are refused, and
// so is a picture with a side above kMaxPngSide or, when a budget is given,
// one its header shows outside the budget: before any pixel memory is reserved.
std::variant<RgbaPicture, PngFailure> decode_png(std::string_view bytes, const PictureBudget* budget = nullptr);

// The clipboard's text for a failure, as both programs report it.
std::string clip_image_failure_text(const PngFailure& failure);

}  // namespace zembrik::media
