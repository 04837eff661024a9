// Fuzzes the reading of an H.264 sequence parameter set's picture size over
// the input as a NAL unit from a peer's stream. Whatever the bytes, a size it
// reports is whole macroblocks with a cropping window inside them.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "media/h264_sps.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto picture = zembrik::media::read_sps_picture_size(std::span(data, size));
  if (!picture) return 0;
  check(size >= 4 && (data[0] & 0x1f) == 7);
  check(picture->coded_width % 16 == 0 && picture->coded_height % 16 == 0);
  check(picture->width > 0 && picture->width <= picture->coded_width);
  check(picture->height > 0 && picture->height <= picture->coded_height);
  return 0;
}
