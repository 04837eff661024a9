// Unicode-aware text helpers (ICU).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zembrik {

// Appends the UTF-8 bytes of one code point (below 0x110000).
void append_utf8(std::string& out, std::uint32_t cp);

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

// File names as text the front end can send back. Bytes that are not
// well-formed UTF-8, and the bytes of any character U+EF80..U+EFFF (a private-use
// block), are each written as the character U+EF00 + byte; everything else is
// kept. `bytes_of_escaped_name` turns every character of that block back into
// its byte, so any byte string survives the round trip and two names never share
// one text. Names that are well-formed UTF-8 without that block read the same.
std::string escaped_name_text(std::string_view bytes);
std::string bytes_of_escaped_name(std::string_view text);

// At most `count` characters (code points) from the start of well-formed UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count);

// The number of characters (code points) of UTF-8 text; an ill-formed sequence counts as one.
std::size_t character_count(std::string_view text);

}  // namespace zembrik
