// Strict pull reader over JSON text (RFC 8259): no byte-order mark, comments,
// trailing commas or raw control characters; at most 127 levels of nesting.
// Failures are kept as one message that ends with the line and column at which
// the reader stood, columns counting the bytes read on that line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/record/messages.h"

namespace zembrik::record {

// A number as JSON text gives it: integers that fit stay integers, everything
// else (fractions, exponents, integers beyond 64 bits, -0) is floating point.
struct Number {
  enum class Kind { unsigned_integer, signed_integer, floating } kind = Kind::unsigned_integer;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  static Number of_unsigned(std::uint64_t value) {
    Number n;
    n.u = value;
    return n;
  }
  static Number of_signed(std::int64_t value) {
    Number n;
    n.kind = Kind::signed_integer;
    n.i = value;
    return n;
  }
  static Number of_float(double value) {
    Number n;
    n.kind = Kind::floating;
    n.f = value;
    return n;
  }

  Unexpected unexpected() const;
};

class TextReader {
 public:
  static constexpr int kEnd = -1;

  explicit TextReader(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // Skips whitespace and returns the next byte without consuming it, or kEnd.
  int peek() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
    return p_ == end_ ? kEnd : static_cast<unsigned char>(*p_);
  }
  void bump() { ++p_; }

  // Nesting: enter() before consuming an opening bracket, leave() after its close.
  bool enter();
  void leave() { ++depth_left_; }

  // After the opening quote: the string's decoded text.
  bool string_body(std::string& out);
  // After the opening quote: a view of the decoded text, valid until the next read.
  bool string_view_body(std::string_view& out);
  // At the first byte ('-' or a digit) of a number.
  bool number(Number& out);
  // Consumes the rest of a literal whose first byte was consumed ("ull" of null).
  bool literal_rest(std::string_view rest);

  bool colon();
  bool skip_value();
  // Skips one value and gives its text.
  bool value_text(std::string_view& out);

  // Between the members of an object or the elements of an array: true with
  // `more` set when one follows (at its first byte, not consumed), true with
  // `more` clear at the closing bracket (not consumed), false on a syntax error.
  bool next_member(bool& first, bool& more);
  bool next_element(bool& first, bool& more);
  // After the last element that an array may hold: its closing bracket.
  bool close_array();

  // The wrong-kind failure for whatever value stands next: scalars are consumed
  // so that the message can quote them, brackets are not.
  bool fail_invalid_type(std::string_view expected);

  // Steps of a record or list that ended in failure: the closing bracket (and
  // for a list a trailing comma) is consumed first, then the failure is placed.
  void settle_object_close();
  void settle_array_close();

  bool fail_here(std::string message);                       // at the bytes read so far
  bool fail_here(Syntax code) { return fail_here(std::string(syntax_message(code))); }
  bool fail_peek(Syntax code);                                // counting the byte peeked at

  // The whole text must be read: only whitespace may follow.
  bool finish();

  const std::string& error() const { return error_; }

 private:
  template <bool Keep>
  bool scan_string(std::string* out, const char** plain_begin, const char** plain_end);
  bool escape(std::string* out);
  bool hex4(std::uint32_t& out);
  bool skip_number();
  bool fail_at(const char* where, std::string message);

  const char* begin_;
  const char* p_;
  const char* end_;
  int depth_left_ = 128;
  std::string scratch_;
  std::string error_;
};

}  // namespace zembrik::record
