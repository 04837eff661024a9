// The parts of an absolute URL, read by libcurl's URL parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvix::http {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, trailing dots removed; empty when there is none
  std::string path;    // without query and fragment
};

std::optional<UrlParts> parse_url(std::string_view url);

}  // namespace corvix::http
