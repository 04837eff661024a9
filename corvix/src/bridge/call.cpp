#include "bridge/call.h"

#include "base/record/outside_json.h"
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

std::string as_json_string(std::string_view message) {
  return record::to_text(std::string(message), record::Style::compact);
}

}  // namespace

std::string argument_failure(std::string_view command, std::string_view key, std::string_view reason) {
  return "command `" + std::string(command) + "`: argument `" + std::string(key) + "`: " + std::string(reason);
}

const record::Shape& ServiceAnswer::shape() {
  static const record::Shape made = record::leaf_shape(record::Shape::Kind::json, "ServiceAnswer");
  return made;
}

bool nests_too_deep(std::string_view json_text) {
  return record::json_nesting_depth(json_text, kMaxArgumentDepth) > kMaxArgumentDepth;
}

Answer failed(std::string_view message) { return {Outcome::failed, as_json_string(message)}; }
Answer bad_arguments(std::string_view message) { return {Outcome::bad_arguments, as_json_string(message)}; }
Answer not_found(std::string_view message) { return {Outcome::not_found, as_json_string(message)}; }

Answer answer_of(const CommandResult& result) {
  if (result) return {Outcome::ok, result.value()};
  return failed(result.error());
}

}  // namespace corvix::bridge
