#include <cstdlib>
#include <string>

#include "base/unicode_text.h"
#include "vorlink/direct_link.h"

namespace vorlink {

bool direct_link_switch_on(std::string_view value) {
  if (!zembrik::is_utf8(value)) return false;
  std::string word(zembrik::trim_white_space(value));
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return word == "1" || word == "on" || word == "yes" || word == "true";
}

bool direct_link_enabled() {
  const char* value = std::getenv("ZEMBRIK_VORLINK");
  return value != nullptr && direct_link_switch_on(value);
}

}  // namespace vorlink
