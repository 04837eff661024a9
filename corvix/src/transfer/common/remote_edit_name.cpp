#include "transfer/common/remote_edit_name.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace corvix::transfer {

std::string remote_edit_file_name(std::string_view text) {
  std::string safe;
  for (unsigned char c : text) {
    const bool reserved = c < 0x20 || c == 0x7f || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' ||
                          c == '?' || c == '\\' || c == '|';
    safe += reserved ? '_' : static_cast<char>(c);
  }
  const auto begin = safe.find_first_not_of(". ");
  if (begin == std::string::npos) return "remote-file";
  safe = safe.substr(begin, safe.find_last_not_of(". ") - begin + 1);

  // The first 120 characters, counted as code points.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(safe.data());
  const auto length = static_cast<std::int32_t>(safe.size());
  std::int32_t end = 0;
  for (int count = 0; count < 120 && end < length; ++count) U8_FWD_1(bytes, end, length);
  return safe.substr(0, static_cast<std::size_t>(end));
}

}  // namespace corvix::transfer
