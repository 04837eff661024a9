// A block of white text on black, laid out as the waiting screen shows it:
// wrapped at the width less a 16-pixel margin on every side, each line
// centred, the block centred vertically when it fits (else from the top;
// what does not fit is cut off).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvix::viewer {

// Pixels in the byte order blue, green, red, alpha, opaque.
struct TextPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  std::vector<std::uint8_t> pixels;
};

// An empty picture when width or height is 0 or the text cannot be laid out.
TextPicture render_text_picture(const std::string& text, std::uint32_t width, std::uint32_t height, double dpi_scale);

}  // namespace corvix::viewer
