#include "capture/recording/asciicast.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/record/text_writer.h"
#include "core/base.h"

namespace corvix {

std::string cast_number(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(done.ptr - buffer));
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  std::string sign;
  if (!mantissa.empty() && mantissa.front() == '-') {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa)
    if (c != '.') digits += c;
  if (exponent < -5 || exponent >= 16) {
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + "e" + std::to_string(exponent);
  }
  std::string out = sign;
  if (exponent < 0) {
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else if (digits.size() <= static_cast<std::size_t>(exponent) + 1) {
    out += digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0') + ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." + digits.substr(static_cast<std::size_t>(exponent) + 1);
  }
  return out;
}

std::string cast_title(std::string_view name, std::string_view target) {
  if (target.empty()) return std::string(name);
  return std::string(name) + " (" + std::string(target) + ")";
}

std::string cast_header_line(const CastHeader& h) {
  record::TextWriter w(record::Style::compact);
  w.begin_object();
  w.key("env");
  w.begin_object();
  w.key("SHELL");
  w.string(h.kind);
  w.key("TERM");
  w.string("xterm-256color");
  w.end_object();
  w.key("height");
  w.unsigned_integer(h.rows);
  w.key("timestamp");
  w.signed_integer(h.timestamp);
  w.key("title");
  w.string(cast_title(h.name, h.target));
  w.key("version");
  w.unsigned_integer(2);
  w.key("width");
  w.unsigned_integer(h.cols);
  w.key("zembrik");
  w.begin_object();
  w.key("kind");
  w.string(h.kind);
  w.key("tabId");
  w.string(h.tab_key);
  w.key("target");
  w.string(h.target);
  w.end_object();
  w.end_object();
  return w.take();
}

std::string cast_event_line(double time, std::string_view code, std::string_view data) {
  record::TextWriter w(record::Style::compact);
  w.begin_array();
  w.json_text(cast_number(time));
  w.string(code);
  w.string(data);
  w.end_array();
  return w.take();
}

}  // namespace corvix
