// The reader's failure messages. Every record, enumeration and scalar reader words
// its failures through these, so a message reads the same whichever input it came from.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zembrik::record {

// What a reader met where it expected something else.
struct Unexpected {
  enum class Kind { null, boolean, unsigned_integer, signed_integer, floating, string, sequence, map };
  Kind kind = Kind::null;
  bool boolean = false;
  std::uint64_t unsigned_integer = 0;
  std::int64_t signed_integer = 0;
  double floating = 0;
  std::string_view text;

  static Unexpected null() { return {}; }
  static Unexpected of_bool(bool b) { return with(Kind::boolean, [&](Unexpected& u) { u.boolean = b; }); }
  static Unexpected of_unsigned(std::uint64_t n) {
    return with(Kind::unsigned_integer, [&](Unexpected& u) { u.unsigned_integer = n; });
  }
  static Unexpected of_signed(std::int64_t n) {
    return with(Kind::signed_integer, [&](Unexpected& u) { u.signed_integer = n; });
  }
  static Unexpected of_float(double f) { return with(Kind::floating, [&](Unexpected& u) { u.floating = f; }); }
  static Unexpected of_string(std::string_view s) { return with(Kind::string, [&](Unexpected& u) { u.text = s; }); }
  static Unexpected sequence() { return with(Kind::sequence, [](Unexpected&) {}); }
  static Unexpected map() { return with(Kind::map, [](Unexpected&) {}); }

 private:
  template <class Set>
  static Unexpected with(Kind kind, Set set) {
    Unexpected u;
    u.kind = kind;
    set(u);
    return u;
  }
};

// Shortest text that reads back as the same double: plain decimals for moderate
// magnitudes (always with a fractional part, "22.0"), else "1e300" / "1.5e-7".
std::string format_double(double value);

std::string describe(const Unexpected& found);

std::string invalid_type(const Unexpected& found, std::string_view expected);
std::string invalid_value(const Unexpected& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_variant(std::string_view given, std::span<const std::string_view> names);

// Syntax failures of JSON text.
enum class Syntax {
  eof_while_parsing_list,
  eof_while_parsing_object,
  eof_while_parsing_string,
  eof_while_parsing_value,
  expected_colon,
  expected_list_comma_or_end,
  expected_object_comma_or_end,
  expected_some_ident,
  expected_some_value,
  invalid_escape,
  invalid_number,
  number_out_of_range,
  invalid_unicode_code_point,
  control_character_while_parsing_string,
  key_must_be_a_string,
  lone_leading_surrogate_in_hex_escape,
  trailing_comma,
  trailing_characters,
  unexpected_end_of_hex_escape,
  recursion_limit_exceeded,
};

std::string_view syntax_message(Syntax code);

}  // namespace zembrik::record
