#include "base/record/outside_json.h"

#include <algorithm>

namespace zembrik::record {

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

Result<Json> parse_outside_json(std::string_view text) {
  if (json_nesting_depth(text, kMaxJsonDepth) > kMaxJsonDepth) return Error{std::string(kJsonTooDeep), ErrorKind::invalid_data};
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return Error{e.what(), ErrorKind::invalid_data};
  }
}

}  // namespace zembrik::record
