#include "base/build_number.h"

#include <charconv>

namespace zembrik {

std::uint32_t build_number_of(std::string_view version) {
  const auto dot = version.rfind('.');
  std::string_view last = dot == std::string_view::npos ? version : version.substr(dot + 1);
  if (last.starts_with('+')) last.remove_prefix(1);
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), number);
  if (last.empty() || error != std::errc{} || end != last.data() + last.size()) return 0;
  return number;
}

}  // namespace zembrik
