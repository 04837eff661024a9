#include "desk_clip/clipboard_images.h"

#include <chrono>
#include <variant>

#include "desk_protocol/clip_frames.h"
#include "media/dib.h"
#include "media/png.h"

namespace desk_clip {

namespace {

using namespace std::chrono_literals;
using zembrik::Error;
using zembrik::Result;
using zembrik::Status;
using Format = platform::Clipboard::Format;
namespace media = zembrik::media;

constexpr auto kImageReadLimit = 5s;
// A picture from the peer: at most 256 MiB of RGBA, whatever its shape.
constexpr media::PictureBudget kReceivedBudget{};
// A PNG of the largest picture rarely packs below a tenth of its pixels;
// a bitmap holds all of them.
constexpr std::size_t kMaxPngBytes = std::size_t{128} << 20;
constexpr std::size_t kMaxBmpBytes = media::kMaxRgbaBytes + (std::size_t{1} << 16);

std::optional<media::RgbaPicture> clipboard_picture(platform::Clipboard& clipboard) {
  if (const auto png = clipboard.read(Format::png, kMaxPngBytes, kImageReadLimit)) {
    auto decoded = media::decode_png(*png);
    if (auto* picture = std::get_if<media::RgbaPicture>(&decoded)) return std::move(*picture);
    return std::nullopt;
  }
  const auto bmp = clipboard.read(Format::bmp, kMaxBmpBytes, kImageReadLimit);
  if (!bmp) return std::nullopt;
  const auto dib = media::dib_of_bmp_file(*bmp);
  return dib ? media::dib_to_rgba(*dib) : std::nullopt;
}

}  // namespace

std::optional<std::string> read_clipboard_image_png(platform::Clipboard& clipboard, std::string* encode_failure) {
  const auto picture = clipboard_picture(clipboard);
  if (!picture) return std::nullopt;
  auto encoded = media::encode_png(*picture);
  if (auto* failure = std::get_if<media::PngFailure>(&encoded)) {
    if (encode_failure) *encode_failure = "[clip] 位图转 PNG 失败 → " + media::clip_image_failure_text(*failure);
    return std::nullopt;
  }
  return std::move(std::get<std::string>(encoded));
}

Result<ClipImageSize> write_clipboard_image_png(platform::Clipboard& clipboard, std::string_view png) {
  auto decoded = media::decode_png(png, &kReceivedBudget);
  if (auto* failure = std::get_if<media::PngFailure>(&decoded)) return Error{media::clip_image_failure_text(*failure)};
  const auto& picture = std::get<media::RgbaPicture>(decoded);
  auto encoded = media::encode_png(picture);
  if (auto* failure = std::get_if<media::PngFailure>(&encoded)) return Error{media::clip_image_failure_text(*failure)};
  std::string& ours = std::get<std::string>(encoded);
  const std::uint64_t read_back_hash = desk_protocol::clip_image_hash(ours);
  std::string bmp = media::bmp_file(media::rgba_to_dib(picture));
  const Status offered = clipboard.offer({{Format::png, std::move(ours)}, {Format::bmp, std::move(bmp)}});
  if (!offered) return Error{"SetClipboardData(CF_DIB) 失败：" + offered.error()};
  return ClipImageSize{picture.width, picture.height, read_back_hash};
}

}  // namespace desk_clip
