#include "base/record/text_writer.h"

#include <charconv>

#include "base/byte_scan.h"

namespace zembrik::record {

void TextWriter::new_line() {
  out_ += '\n';
  out_.append(counts_.size() * 2, ' ');
}

void TextWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++) out_ += ',';
  if (pretty_) new_line();
}

void TextWriter::key(std::string_view name) {
  if (counts_.back()++) out_ += ',';
  if (pretty_) new_line();
  quoted(name);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void TextWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  counts_.push_back(0);
}

void TextWriter::close(char bracket) {
  const bool had_members = counts_.back() != 0;
  counts_.pop_back();
  if (pretty_ && had_members) new_line();
  out_ += bracket;
}

void TextWriter::quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Room for some escapes and what closes the value.
  out_.reserve(out_.size() + text.size() + text.size() / 8 + 16);
  out_ += '"';
  for (;;) {
    const std::size_t plain = json_plain_prefix(text);
    out_.append(text.substr(0, plain));
    if (plain == text.size()) break;
    const auto c = static_cast<unsigned char>(text[plain]);
    text.remove_prefix(plain + 1);
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\t': out_ += "\\t"; break;
      case '\n': out_ += "\\n"; break;
      case '\f': out_ += "\\f"; break;
      case '\r': out_ += "\\r"; break;
      default:
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 0xF];
    }
  }
  out_ += '"';
}

void TextWriter::json_text(std::string_view text) {
  before_value();
  out_.append(text);
}

void TextWriter::string(std::string_view text) {
  before_value();
  quoted(text);
}

void TextWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void TextWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  out_.append(buf, end);
}

void TextWriter::signed_integer(std::int64_t value) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  out_.append(buf, end);
}

void TextWriter::null() {
  before_value();
  out_ += "null";
}

}  // namespace zembrik::record
