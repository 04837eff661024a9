#include "base/record/text_reader.h"

#include "base/unicode_text.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace zembrik::record {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the well-formed UTF-8 sequence at s, or 0 when it is not one
// (overlong forms, surrogates and code points beyond U+10FFFF are refused).
std::size_t utf8_sequence_length(const unsigned char* s, const unsigned char* e) {
  const unsigned c0 = s[0];
  auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return s + i < e && s[i] >= lo && s[i] <= hi;
  };
  if (c0 < 0xC2) return 0;
  if (c0 < 0xE0) return cont(1) ? 2 : 0;
  if (c0 < 0xF0) {
    const unsigned lo = c0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = c0 == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (c0 < 0xF5) {
    const unsigned lo = c0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = c0 == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Unexpected Number::unexpected() const {
  switch (kind) {
    case Kind::unsigned_integer: return Unexpected::of_unsigned(u);
    case Kind::signed_integer: return Unexpected::of_signed(i);
    case Kind::floating: return Unexpected::of_float(f);
  }
  return Unexpected::of_float(f);
}

bool TextReader::fail_at(const char* where, std::string message) {
  const char* line_start = begin_;
  std::size_t line = 1;
  for (const char* q = begin_; q < where; ++q) {
    if (*q == '\n') {
      ++line;
      line_start = q + 1;
    }
  }
  error_ = std::move(message);
  error_ += " at line " + std::to_string(line) + " column " + std::to_string(where - line_start);
  return false;
}

bool TextReader::fail_here(std::string message) { return fail_at(p_, std::move(message)); }

bool TextReader::fail_peek(Syntax code) {
  return fail_at(std::min(end_, p_ + 1), std::string(syntax_message(code)));
}

bool TextReader::enter() {
  if (--depth_left_ == 0) return fail_peek(Syntax::recursion_limit_exceeded);
  return true;
}

bool TextReader::literal_rest(std::string_view rest) {
  for (char expected : rest) {
    if (p_ == end_) return fail_here(Syntax::eof_while_parsing_value);
    if (*p_++ != expected) return fail_here(Syntax::expected_some_ident);
  }
  return true;
}

bool TextReader::colon() {
  const int c = peek();
  if (c == ':') {
    bump();
    return true;
  }
  return fail_peek(c == kEnd ? Syntax::eof_while_parsing_object : Syntax::expected_colon);
}

bool TextReader::hex4(std::uint32_t& out) {
  if (end_ - p_ < 4) {
    p_ = end_;
    return fail_here(Syntax::eof_while_parsing_string);
  }
  out = 0;
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    const int v = hex_value(p_[i]);
    valid = valid && v >= 0;
    out = (out << 4) | static_cast<std::uint32_t>(v < 0 ? 0 : v);
  }
  p_ += 4;
  return valid || fail_here(Syntax::invalid_escape);
}

// After a backslash: one escape, appended to out when there is one.
bool TextReader::escape(std::string* out) {
  if (p_ == end_) return fail_here(Syntax::eof_while_parsing_string);
  char c = *p_++;
  switch (c) {
    case '"': case '\\': case '/': break;
    case 'b': c = '\b'; break;
    case 'f': c = '\f'; break;
    case 'n': c = '\n'; break;
    case 'r': c = '\r'; break;
    case 't': c = '\t'; break;
    case 'u': {
      std::uint32_t cp;
      if (!hex4(cp)) return false;
      if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_here(Syntax::lone_leading_surrogate_in_hex_escape);
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        for (char expected : {'\\', 'u'}) {
          if (p_ == end_) return fail_here(Syntax::eof_while_parsing_string);
          if (*p_++ != expected) return fail_here(Syntax::unexpected_end_of_hex_escape);
        }
        std::uint32_t low;
        if (!hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail_here(Syntax::lone_leading_surrogate_in_hex_escape);
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      if (out) append_utf8(*out, cp);
      return true;
    }
    default:
      return fail_here(Syntax::invalid_escape);
  }
  if (out) *out += c;
  return true;
}

// Reads a string after its opening quote. Without escapes the text is left in
// the input as [*plain_begin, *plain_end); with escapes it is decoded into *out
// (when Keep) and *plain_begin is null.
template <bool Keep>
bool TextReader::scan_string(std::string* out, const char** plain_begin, const char** plain_end) {
  const char* start = p_;
  bool decoded = false;
  bool malformed = false;
  for (;;) {
    while (p_ != end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++p_;
    }
    if (p_ == end_) return fail_here(Syntax::eof_while_parsing_string);
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      if (Keep) {
        if (decoded) {
          out->append(start, p_);
          *plain_begin = nullptr;
        } else {
          *plain_begin = start;
          *plain_end = p_;
        }
      }
      ++p_;
      return !malformed || fail_here(Syntax::invalid_unicode_code_point);
    }
    if (c == '\\') {
      if (Keep) {
        if (!decoded) out->clear();
        out->append(start, p_);
      }
      decoded = true;
      ++p_;
      if (!escape(Keep ? out : nullptr)) return false;
      start = p_;
      continue;
    }
    if (c < 0x20) {
      ++p_;
      return fail_here(Syntax::control_character_while_parsing_string);
    }
    const std::size_t n = utf8_sequence_length(reinterpret_cast<const unsigned char*>(p_),
                                               reinterpret_cast<const unsigned char*>(end_));
    malformed = malformed || n == 0;
    p_ += n == 0 ? 1 : n;
  }
}

bool TextReader::string_body(std::string& out) {
  const char* b = nullptr;
  const char* e = nullptr;
  if (!scan_string<true>(&out, &b, &e)) return false;
  if (b) out.assign(b, e);
  return true;
}

bool TextReader::string_view_body(std::string_view& out) {
  const char* b = nullptr;
  const char* e = nullptr;
  if (!scan_string<true>(&scratch_, &b, &e)) return false;
  out = b ? std::string_view(b, static_cast<std::size_t>(e - b)) : std::string_view(scratch_);
  return true;
}

bool TextReader::number(Number& out) {
  const char* start = p_;
  const bool negative = *p_ == '-';
  if (negative) ++p_;
  if (p_ == end_) return fail_here(Syntax::eof_while_parsing_value);
  const char first = *p_++;
  std::uint64_t significand = 0;
  bool overflow = false;
  if (first == '0') {
    if (p_ != end_ && is_digit(*p_)) return fail_peek(Syntax::invalid_number);
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (p_ != end_ && is_digit(*p_)) {
      const auto digit = static_cast<std::uint64_t>(*p_ - '0');
      if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      significand = significand * 10 + digit;
      ++p_;
    }
  } else {
    return fail_here(Syntax::invalid_number);
  }
  const char* integer_end = p_;
  bool fraction = false;
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_) return fail_peek(Syntax::eof_while_parsing_value);
    if (!is_digit(*p_)) return fail_peek(Syntax::invalid_number);
    while (p_ != end_ && is_digit(*p_)) ++p_;
    fraction = true;
  }
  long exponent = 0;
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    bool negative_exponent = false;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) negative_exponent = *p_++ == '-';
    if (p_ == end_) return fail_here(Syntax::eof_while_parsing_value);
    if (!is_digit(*p_++)) return fail_here(Syntax::invalid_number);
    exponent = p_[-1] - '0';
    while (p_ != end_ && is_digit(*p_)) {
      if (exponent < 100000) exponent = exponent * 10 + (*p_ - '0');
      ++p_;
    }
    if (negative_exponent) exponent = -exponent;
    fraction = true;
  }

  if (!fraction && !overflow) {
    if (!negative) {
      out = Number::of_unsigned(significand);
      return true;
    }
    if (significand >= 1 && significand <= (std::uint64_t{1} << 63)) {
      out = Number::of_signed(static_cast<std::int64_t>(0 - significand));
      return true;
    }
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(start, p_, value);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    // Too large is an error; too small reads as zero.
    const char* digit = start + (negative ? 1 : 0);
    while (digit < integer_end && *digit == '0') ++digit;
    const long magnitude = static_cast<long>(integer_end - digit) + exponent;
    if (magnitude > 0) return fail_here(Syntax::number_out_of_range);
    value = negative ? -0.0 : 0.0;
  }
  out = Number::of_float(value);
  return true;
}

bool TextReader::skip_number() {
  if (*p_ == '-') ++p_;
  if (p_ == end_) return fail_here(Syntax::invalid_number);
  const char first = *p_++;
  if (first == '0') {
    if (p_ != end_ && is_digit(*p_)) return fail_peek(Syntax::invalid_number);
  } else if (first >= '1' && first <= '9') {
    while (p_ != end_ && is_digit(*p_)) ++p_;
  } else {
    return fail_here(Syntax::invalid_number);
  }
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_ || !is_digit(*p_)) return fail_peek(Syntax::invalid_number);
    while (p_ != end_ && is_digit(*p_)) ++p_;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return fail_here(Syntax::invalid_number);
    if (!is_digit(*p_++)) return fail_here(Syntax::invalid_number);
    while (p_ != end_ && is_digit(*p_)) ++p_;
  }
  return true;
}

bool TextReader::value_text(std::string_view& out) {
  peek();
  const char* start = p_;
  if (!skip_value()) return false;
  out = std::string_view(start, static_cast<std::size_t>(p_ - start));
  return true;
}

bool TextReader::skip_value() {
  const int c = peek();
  switch (c) {
    case kEnd: return fail_peek(Syntax::eof_while_parsing_value);
    case 'n': bump(); return literal_rest("ull");
    case 't': bump(); return literal_rest("rue");
    case 'f': bump(); return literal_rest("alse");
    case '"': bump(); return scan_string<false>(nullptr, nullptr, nullptr);
    case '[': {
      if (!enter()) return false;
      bump();
      if (peek() == ']') {
        bump();
        leave();
        return true;
      }
      for (;;) {
        if (!skip_value()) return false;
        const int next = peek();
        if (next == ',') {
          bump();
          continue;
        }
        if (next == ']') {
          bump();
          break;
        }
        return fail_peek(next == kEnd ? Syntax::eof_while_parsing_list : Syntax::expected_list_comma_or_end);
      }
      leave();
      return true;
    }
    case '{': {
      if (!enter()) return false;
      bump();
      if (peek() == '}') {
        bump();
        leave();
        return true;
      }
      for (;;) {
        const int quote = peek();
        if (quote != '"')
          return fail_peek(quote == kEnd ? Syntax::eof_while_parsing_object : Syntax::key_must_be_a_string);
        bump();
        if (!scan_string<false>(nullptr, nullptr, nullptr) || !colon() || !skip_value()) return false;
        const int next = peek();
        if (next == ',') {
          bump();
          continue;
        }
        if (next == '}') {
          bump();
          break;
        }
        return fail_peek(next == kEnd ? Syntax::eof_while_parsing_object : Syntax::expected_object_comma_or_end);
      }
      leave();
      return true;
    }
    default:
      if (c == '-' || is_digit(static_cast<char>(c))) return skip_number();
      return fail_peek(Syntax::expected_some_value);
  }
}

bool TextReader::fail_invalid_type(std::string_view expected) {
  const int c = peek();
  switch (c) {
    case 'n':
      bump();
      return literal_rest("ull") && fail_here(invalid_type(Unexpected::null(), expected));
    case 't':
      bump();
      return literal_rest("rue") && fail_here(invalid_type(Unexpected::of_bool(true), expected));
    case 'f':
      bump();
      return literal_rest("alse") && fail_here(invalid_type(Unexpected::of_bool(false), expected));
    case '"': {
      bump();
      std::string_view text;
      return string_view_body(text) && fail_here(invalid_type(Unexpected::of_string(text), expected));
    }
    case '[': return fail_here(invalid_type(Unexpected::sequence(), expected));
    case '{': return fail_here(invalid_type(Unexpected::map(), expected));
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        return number(n) && fail_here(invalid_type(n.unexpected(), expected));
      }
      return fail_peek(c == kEnd ? Syntax::eof_while_parsing_value : Syntax::expected_some_value);
  }
}

bool TextReader::next_member(bool& first, bool& more) {
  int c = peek();
  more = false;
  if (c == '}') return true;
  if (!first) {
    if (c != ',') return fail_peek(c == kEnd ? Syntax::eof_while_parsing_object : Syntax::expected_object_comma_or_end);
    bump();
    c = peek();
  } else if (c == kEnd) {
    return fail_peek(Syntax::eof_while_parsing_object);
  }
  first = false;
  if (c == '"') return more = true;
  if (c == '}') return fail_peek(Syntax::trailing_comma);
  return fail_peek(c == kEnd ? Syntax::eof_while_parsing_value : Syntax::key_must_be_a_string);
}

bool TextReader::next_element(bool& first, bool& more) {
  int c = peek();
  more = false;
  if (c == ']') return true;
  if (!first) {
    if (c != ',') return fail_peek(c == kEnd ? Syntax::eof_while_parsing_list : Syntax::expected_list_comma_or_end);
    bump();
    c = peek();
  } else if (c == kEnd) {
    return fail_peek(Syntax::eof_while_parsing_list);
  }
  first = false;
  if (c == ']') return fail_peek(Syntax::trailing_comma);
  if (c == kEnd) return fail_peek(Syntax::eof_while_parsing_value);
  return more = true;
}

bool TextReader::close_array() {
  const int c = peek();
  if (c == ']') {
    bump();
    return true;
  }
  if (c == ',') {
    bump();
    return fail_peek(peek() == ']' ? Syntax::trailing_comma : Syntax::trailing_characters);
  }
  return fail_peek(c == kEnd ? Syntax::eof_while_parsing_list : Syntax::trailing_characters);
}

void TextReader::settle_object_close() {
  if (peek() == '}') bump();
}

void TextReader::settle_array_close() {
  const int c = peek();
  if (c == ']') {
    bump();
  } else if (c == ',') {
    bump();
    peek();
  }
}

bool TextReader::finish() { return peek() == kEnd || fail_peek(Syntax::trailing_characters); }

}  // namespace zembrik::record
