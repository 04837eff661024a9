// Unicode-aware text helpers (ICU).
#pragma once

#include <string>
#include <string_view>

namespace zembrik {

// The text without characters of the Unicode White_Space property at either end.
std::string_view trim_white_space(std::string_view text);

// Whether the bytes are well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// The Unicode default lower-case mapping, final sigma included.
std::string to_lower(std::string_view text);

}  // namespace zembrik

namespace zembrik {

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// At most `count` characters (code points) from the start of well-formed UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace zembrik
