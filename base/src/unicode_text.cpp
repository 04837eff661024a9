#include "base/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace zembrik {

std::string_view trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, 0, previous, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool is_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(data, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string to_lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace zembrik

namespace zembrik {

namespace {

// The text rewritten sequence by sequence: each character (a code point, or
// -1 for an ill-formed sequence) with its bytes goes to `rewrite`, which
// appends what stands for it.
template <class Rewrite>
std::string rewrite_utf8(std::string_view text, Rewrite rewrite) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::string out;
  out.reserve(text.size());
  std::int32_t at = 0;
  while (at < length) {
    const std::int32_t begin = at;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    rewrite(out, c, text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(at - begin)));
  }
  return out;
}

constexpr UChar32 kEscapeBlock = 0xEF00;  // U+EF80..U+EFFF stand for the bytes 0x80..0xFF

void append_escaped_byte(std::string& out, std::uint8_t byte) {
  const UChar32 c = kEscapeBlock + byte;
  out += static_cast<char>(0xE0 | (c >> 12));
  out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (c & 0x3F));
}

bool is_escape_character(UChar32 c) { return c >= kEscapeBlock + 0x80 && c <= kEscapeBlock + 0xFF; }

}  // namespace

std::string decode_utf8_lossy(std::string_view text) {
  return rewrite_utf8(text, [](std::string& out, UChar32 c, std::string_view sequence) {
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out += sequence;
    }
  });
}

std::string escaped_name_text(std::string_view text) {
  return rewrite_utf8(text, [](std::string& out, UChar32 c, std::string_view sequence) {
    if (c < 0 || is_escape_character(c)) {
      for (const char byte : sequence) append_escaped_byte(out, static_cast<std::uint8_t>(byte));
    } else {
      out += sequence;
    }
  });
}

std::string bytes_of_escaped_name(std::string_view text) {
  return rewrite_utf8(text, [](std::string& out, UChar32 c, std::string_view sequence) {
    if (c >= 0 && is_escape_character(c)) {
      out += static_cast<char>(c - kEscapeBlock);
    } else {
      out += sequence;
    }
  });
}

std::string_view first_characters(std::string_view text, std::size_t count) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  for (std::size_t taken = 0; taken < count && at < length; ++taken) U8_FWD_1(bytes, at, length);
  return text.substr(0, static_cast<std::size_t>(at));
}

std::size_t character_count(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::size_t count = 0;
  for (std::int32_t at = 0; at < length; ++count) U8_FWD_1(bytes, at, length);
  return count;
}

}  // namespace zembrik
