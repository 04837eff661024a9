// Pictures on the desktop clipboard as the clip channel carries them: PNG
// bytes of the one encoder both programs use, so that a picture written here
// and read back gives the bytes that were written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/clipboard.h"

namespace desk_clip {

// The clipboard's picture (image/png, else image/bmp) as our PNG; nothing
// when there is none or it is refused. When the encoder fails, its line for
// the log ("[clip] 位图转 PNG 失败 → ...") goes to `encode_failure`.
std::optional<std::string> read_clipboard_image_png(platform::Clipboard& clipboard,
                                                    std::string* encode_failure = nullptr);

struct ClipImageSize {
  std::uint32_t width = 0, height = 0;
  // `clip_image_hash` of the picture as `read_clipboard_image_png` gives it
  // back: our own encoding of its pixels, whatever encoder made the peer's.
  std::uint64_t read_back_hash = 0;
};

// Decodes a PNG from the peer and puts the picture on the clipboard as PNG
// (our encoding) and as a bitmap; one of more than 8192 x 8192 pixels is
// refused from its header. A PNG that cannot be decoded or converted leaves
// the clipboard untouched.
zembrik::Result<ClipImageSize> write_clipboard_image_png(platform::Clipboard& clipboard, std::string_view png);

}  // namespace desk_clip
