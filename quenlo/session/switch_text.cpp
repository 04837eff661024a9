#include "session/switch_text.h"

#include <string>

namespace quenlo::session {

std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower;
}

std::optional<bool> parse_switch(std::string_view value) {
  const std::string lower = lower_ascii(value);
  for (const char* on : {"1", "on", "yes", "true"})
    if (lower == on) return true;
  for (const char* off : {"0", "no", "off", "false"})
    if (lower == off) return false;
  return std::nullopt;
}

}  // namespace quenlo::session
