// A terminal's background picture as a data URL: the kind told by the first
// bytes, at most 24 MiB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base.h"

namespace corvix {

inline constexpr std::uint64_t kWallpaperLimit = 24 * 1024 * 1024;

// The MIME type of a picture by its first bytes; none for any other content.
std::optional<std::string_view> sniff_image_type(std::string_view bytes);

// "data:<type>;base64,<bytes>", or one of the error codes "not_found",
// "unreadable", "not_a_file", "too_large", "unsupported" (logged at warn).
Result<std::string> read_wallpaper(std::string_view path);

}  // namespace corvix
