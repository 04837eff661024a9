// Scans over runs of bytes that need no work of their own, sixteen bytes at a
// time where SSE2 is there (every x86-64), one at a time elsewhere. Each
// answers exactly what a loop over the single bytes would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zembrik {

// The length of the leading run of ASCII bytes (below 0x80).
std::size_t ascii_prefix(std::string_view bytes);

// The length of the leading run of bytes that a JSON string holds as they are:
// none below 0x20, no quotation mark, no backslash.
std::size_t json_plain_prefix(std::string_view bytes);

// The length of UTF-8 text in UTF-16 code units: one for each byte that is
// not a continuation byte (10xxxxxx), one more for each byte from 0xF0 up
// (a character beyond the BMP takes a surrogate pair).
std::uint64_t utf16_length(std::string_view utf8);

}  // namespace zembrik
