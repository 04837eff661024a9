#include "net/header_field.h"

#include <string_view>

namespace corvix::net {

namespace {

bool breaks_line(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

}  // namespace

Status check_header_fields(const HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    if (name.empty() || breaks_line(name) || name.find(':') != std::string::npos)
      return Error{"invalid header: " + (breaks_line(name) ? std::string("(unprintable)") : name), ErrorKind::invalid_argument};
    if (breaks_line(value)) return Error{"invalid header: " + name, ErrorKind::invalid_argument};
  }
  return {};
}

}  // namespace corvix::net
