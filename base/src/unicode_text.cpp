#include "base/unicode_text.h"

#include <dlfcn.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <unicode/uvernum.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace zembrik {

namespace {

// ICU's entry points are named with its version ("u_strToLower_72").
#define ZEMBRIK_TEXT(x) #x
#define ZEMBRIK_ICU_NAME(f) ZEMBRIK_TEXT(f)

// The few ICU calls below, bound when text first needs them, so that a
// program loads ICU only once it handles such text.
struct IcuCalls {
  decltype(&u_hasBinaryProperty) has_binary_property;
  decltype(&utf8_prevCharSafeBody) prev_char_safe_body;
  decltype(&u_strFromUTF8WithSub) from_utf8;
  decltype(&u_strToLower) to_lower;
  decltype(&u_strToUTF8WithSub) to_utf8;
};

template <class F>
void bind(void* library, F& call, const char* name) {
  call = reinterpret_cast<F>(::dlsym(library, name));
  if (call) return;
  std::fprintf(stderr, "ICU has no %s: the installation is broken\n", name);
  std::abort();
}

IcuCalls bind_icu() {
  constexpr const char* kLibrary = "libicuuc.so." U_ICU_VERSION_SHORT;
  void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "cannot load %s: %s\n", kLibrary, ::dlerror());
    std::abort();
  }
  IcuCalls calls{};
  bind(library, calls.has_binary_property, ZEMBRIK_ICU_NAME(u_hasBinaryProperty));
  bind(library, calls.prev_char_safe_body, ZEMBRIK_ICU_NAME(utf8_prevCharSafeBody));
  bind(library, calls.from_utf8, ZEMBRIK_ICU_NAME(u_strFromUTF8WithSub));
  bind(library, calls.to_lower, ZEMBRIK_ICU_NAME(u_strToLower));
  bind(library, calls.to_utf8, ZEMBRIK_ICU_NAME(u_strToUTF8WithSub));
  return calls;
}

const IcuCalls& icu() {
  static const IcuCalls calls = bind_icu();
  return calls;
}

bool is_white_space(UChar32 c) { return c >= 0 && icu().has_binary_property(c, UCHAR_WHITE_SPACE); }

constexpr UChar32 kReplacement = 0xFFFD;

// One conversion into `out`, measured first; false on any other failure.
template <class Unit, class Convert>
bool convert(std::basic_string<Unit>& out, Convert convert) {
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t length = convert(nullptr, 0, status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  out.resize(static_cast<std::size_t>(length));
  status = U_ZERO_ERROR;
  convert(out.data(), length, status);
  return U_SUCCESS(status);
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (!is_white_space(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    // U8_PREV, through the bound call.
    UChar32 c = bytes[--previous];
    if (U8_IS_TRAIL(c)) c = icu().prev_char_safe_body(bytes, 0, &previous, c, -1);
    if (!is_white_space(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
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

// In UTF-16 and back, as ICU maps case; an ill-formed sequence reads as
// U+FFFD. The root locale ("") maps without a language's special cases.
std::string to_lower(std::string_view text) {
  const IcuCalls& calls = icu();
  std::u16string wide;
  std::u16string lower;
  std::string out;
  const bool done =
      convert(wide,
              [&](UChar* to, std::int32_t room, UErrorCode& status) {
                std::int32_t length = 0;
                calls.from_utf8(to, room, &length, text.data(), static_cast<std::int32_t>(text.size()), kReplacement,
                                nullptr, &status);
                return length;
              }) &&
      convert(lower,
              [&](UChar* to, std::int32_t room, UErrorCode& status) {
                return calls.to_lower(to, room, wide.data(), static_cast<std::int32_t>(wide.size()), "", &status);
              }) &&
      convert(out, [&](char* to, std::int32_t room, UErrorCode& status) {
        std::int32_t length = 0;
        calls.to_utf8(to, room, &length, lower.data(), static_cast<std::int32_t>(lower.size()), kReplacement, nullptr,
                      &status);
        return length;
      });
  return done ? out : std::string();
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
