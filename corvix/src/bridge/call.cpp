#include "bridge/call.h"

#include <algorithm>

#include "bridge/command.h"

namespace corvix::bridge {

int http_status(Outcome outcome) {
  switch (outcome) {
    case Outcome::ok: return 200;
    case Outcome::not_found: return 404;
    case Outcome::bad_arguments: return 400;
    case Outcome::failed: return 500;
  }
  return 500;
}

namespace {

// The deepest nesting of arrays and objects in JSON text, strings skipped;
// stops counting once past `limit`.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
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

std::string as_json_string(std::string_view message) {
  return record::to_text(std::string(message), record::Style::compact);
}

}  // namespace

std::string argument_failure(std::string_view command, std::string_view key, std::string_view reason) {
  return "command `" + std::string(command) + "`: argument `" + std::string(key) + "`: " + std::string(reason);
}

bool nests_too_deep(std::string_view json_text) {
  return nesting_depth(json_text, kMaxArgumentDepth) > kMaxArgumentDepth;
}

Answer failed(std::string_view message) { return {Outcome::failed, as_json_string(message)}; }
Answer bad_arguments(std::string_view message) { return {Outcome::bad_arguments, as_json_string(message)}; }
Answer not_found(std::string_view message) { return {Outcome::not_found, as_json_string(message)}; }

Answer answer_of(const CommandResult& result) {
  if (result) return {Outcome::ok, result.value()};
  return failed(result.error());
}

}  // namespace corvix::bridge
