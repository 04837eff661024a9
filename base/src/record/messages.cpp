#include "base/record/messages.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zembrik::record {

namespace {

void append_unicode_escape(std::string& out, std::uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
  out += buf;
}

// Quotes a text for a message: quotation marks, backslashes and control
// characters are escaped, everything else stands as given.
std::string quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          append_unicode_escape(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string format_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  if (value == 0) return out + "0.0";

  // Shortest round-trip digits and their decimal exponent.
  char sci[64];
  auto [end, ec] = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  (void)ec;
  std::string_view text(sci, static_cast<std::size_t>(end - sci));
  const auto e_pos = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_pos))
    if (c != '.') digits += c;
  int exponent = 0;
  std::from_chars(text.data() + e_pos + 1 + (text[e_pos + 1] == '+'), text.data() + text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  if (point >= length && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

namespace {

// Joins pieces by appending (sidesteps g++ 12's false -Wrestrict on chained +).
template <class... Pieces>
std::string join(const Pieces&... pieces) {
  std::string out;
  (out.append(pieces), ...);
  return out;
}

std::string backquoted(std::string_view text) { return join("`", text, "`"); }

}  // namespace

std::string describe(const Unexpected& found) {
  using K = Unexpected::Kind;
  switch (found.kind) {
    case K::null: return "null";
    case K::boolean: return found.boolean ? "boolean `true`" : "boolean `false`";
    case K::unsigned_integer: return join("integer ", backquoted(std::to_string(found.unsigned_integer)));
    case K::signed_integer: return join("integer ", backquoted(std::to_string(found.signed_integer)));
    case K::floating: return join("floating point ", backquoted(format_double(found.floating)));
    case K::string: return join("string ", quote(found.text));
    case K::sequence: return "sequence";
    case K::map: return "map";
  }
  return "value";
}

std::string invalid_type(const Unexpected& found, std::string_view expected) {
  return join("invalid type: ", describe(found), ", expected ", expected);
}

std::string invalid_value(const Unexpected& found, std::string_view expected) {
  return join("invalid value: ", describe(found), ", expected ", expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return join("invalid length ", std::to_string(length), ", expected ", expected);
}

std::string missing_field(std::string_view key) { return join("missing field ", backquoted(key)); }

std::string duplicate_field(std::string_view key) { return join("duplicate field ", backquoted(key)); }

std::string unknown_variant(std::string_view given, std::span<const std::string_view> names) {
  std::string out = join("unknown variant ", backquoted(given), ", ");
  if (names.empty()) return join(out, "there are no variants");
  out.append("expected ");
  if (names.size() == 1) return join(out, backquoted(names[0]));
  if (names.size() == 2) return join(out, backquoted(names[0]), " or ", backquoted(names[1]));
  out.append("one of ");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out.append(", ");
    out.append(backquoted(names[i]));
  }
  return out;
}

std::string_view syntax_message(Syntax code) {
  switch (code) {
    case Syntax::eof_while_parsing_list: return "EOF while parsing a list";
    case Syntax::eof_while_parsing_object: return "EOF while parsing an object";
    case Syntax::eof_while_parsing_string: return "EOF while parsing a string";
    case Syntax::eof_while_parsing_value: return "EOF while parsing a value";
    case Syntax::expected_colon: return "expected `:`";
    case Syntax::expected_list_comma_or_end: return "expected `,` or `]`";
    case Syntax::expected_object_comma_or_end: return "expected `,` or `}`";
    case Syntax::expected_some_ident: return "expected ident";
    case Syntax::expected_some_value: return "expected value";
    case Syntax::invalid_escape: return "invalid escape";
    case Syntax::invalid_number: return "invalid number";
    case Syntax::number_out_of_range: return "number out of range";
    case Syntax::invalid_unicode_code_point: return "invalid unicode code point";
    case Syntax::control_character_while_parsing_string:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case Syntax::key_must_be_a_string: return "key must be a string";
    case Syntax::lone_leading_surrogate_in_hex_escape: return "lone leading surrogate in hex escape";
    case Syntax::trailing_comma: return "trailing comma";
    case Syntax::trailing_characters: return "trailing characters";
    case Syntax::unexpected_end_of_hex_escape: return "unexpected end of hex escape";
    case Syntax::recursion_limit_exceeded: return "recursion limit exceeded";
  }
  return "syntax error";
}

}  // namespace zembrik::record
