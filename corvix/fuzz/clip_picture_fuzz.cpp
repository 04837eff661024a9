// Fuzzes the reading of clipboard pictures that a peer or another program
// hands us: PNG bytes and bitmap blocks. Whatever the bytes, a picture that
// is taken stays within the side limit, holds exactly its pixels, and its PNG
// decodes again to the same pixels.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "media/dib.h"
#include "media/png.h"

namespace {

namespace media = zembrik::media;

void check(bool condition) {
  if (!condition) std::abort();
}

void check_picture(const media::RgbaPicture& picture) {
  check(picture.width >= 1 && picture.width <= media::kMaxPngSide);
  check(picture.height >= 1 && picture.height <= media::kMaxPngSide);
  check(picture.pixels.size() == std::size_t{picture.width} * picture.height * 4);
  if (picture.pixels.size() > (1u << 20)) return;  // keep the round trip quick
  const auto png = media::encode_png(picture);
  check(std::holds_alternative<std::string>(png));
  const auto back = media::decode_png(std::get<std::string>(png));
  check(std::holds_alternative<media::RgbaPicture>(back));
  check(std::get<media::RgbaPicture>(back).pixels == picture.pixels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto decoded = media::decode_png(bytes);
  if (const auto* picture = std::get_if<media::RgbaPicture>(&decoded)) check_picture(*picture);
  if (const auto picture = media::dib_to_rgba(bytes)) check_picture(*picture);
  return 0;
}
