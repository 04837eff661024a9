// JSON text output, compact (no whitespace at all) or pretty (two spaces per
// level, empty containers as {} and [], no line break at the end). Texts are
// written unchanged but for the quotation mark, the backslash and control
// characters below 0x20.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zembrik::record {

enum class Style { compact, pretty };

class TextWriter {
 public:
  explicit TextWriter(Style style) : pretty_(style == Style::pretty) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  // Inside an object: the member's name; its value follows.
  void key(std::string_view name);

  void string(std::string_view text);
  void boolean(bool value);
  void unsigned_integer(std::uint64_t value);
  void signed_integer(std::int64_t value);
  void null();
  // A value already written as compact JSON text.
  void json_text(std::string_view text);

  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void new_line();
  void quoted(std::string_view text);

  bool pretty_;
  bool after_key_ = false;
  std::vector<std::size_t> counts_;  // members or elements written per open container
  std::string out_;
};

}  // namespace zembrik::record
