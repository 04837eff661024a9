// Pictures on the desktop clipboard as the clip channel carries them: PNG
// bytes of the one encoder both programs use, so that a picture written here
// and read back gives the bytes that were written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base.h"
#include "platform/clipboard.h"

namespace corvix::viewer {

inline constexpr std::string_view kClipImageTarget = "corvix_lib::desk_view::clipimg";

// The clipboard's picture (image/png, else image/bmp) as our PNG; nothing
// when there is none or it is refused. An encoder failure is logged.
std::optional<std::string> read_clipboard_image_png(platform::Clipboard& clipboard);

struct ClipImageSize {
  std::uint32_t width = 0, height = 0;
};

// Decodes a PNG from the peer and puts the picture on the clipboard as PNG
// and as a bitmap. A PNG that cannot be decoded or converted leaves the
// clipboard untouched.
Result<ClipImageSize> write_clipboard_image_png(platform::Clipboard& clipboard, std::string_view png);

}  // namespace corvix::viewer
