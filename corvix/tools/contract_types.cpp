#include "contract_types.h"

#include <cctype>

namespace corvix::tools {

namespace {

using Kind = record::Shape::Kind;

bool is_identifier(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
  for (const char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') return false;
  return true;
}

// An element type inside `[]` keeps its union together.
std::string grouped(const std::string& type) {
  return type.find(" | ") == std::string::npos ? type : "(" + type + ")";
}

}  // namespace

std::string TypeScriptTypes::type_of(const record::Shape& shape) {
  switch (shape.kind) {
    case Kind::null: return "null";
    case Kind::string: return "string";
    case Kind::boolean: return "boolean";
    case Kind::integer: return "number";
    case Kind::json: return "unknown";
    case Kind::or_null: return type_of(shape.element()) + " | null";
    case Kind::list: return grouped(type_of(shape.element())) + "[]";
    case Kind::fixed_list: {
      const std::string element = type_of(shape.element());
      std::string tuple = "[";
      for (std::size_t i = 0; i < shape.length; ++i) tuple += (i ? ", " : "") + element;
      return tuple + "]";
    }
    case Kind::enumeration: {
      std::string values;
      for (const auto value : shape.values) values += (values.empty() ? "'" : " | '") + std::string(value) + "'";
      return values;
    }
    case Kind::record: return interface_of(shape);
  }
  return "unknown";
}

std::string TypeScriptTypes::interface_of(const record::Shape& shape) {
  const auto [known, added] = records_.emplace(shape.name, &shape);
  if (!added) {
    if (known->second != &shape && clash_.empty()) clash_ = "two records are named " + shape.name;
    return shape.name;
  }
  std::string text = "export interface " + shape.name + " {\n";
  for (const auto& member : shape.members) {
    const std::string name = is_identifier(member.name) ? std::string(member.name) : "'" + std::string(member.name) + "'";
    std::string type = type_of(member.shape());
    bool omitted = false;
    switch (member.emit) {
      case record::Emit::always: break;
      case record::Emit::if_present:
      case record::Emit::if_not_empty: omitted = true; break;
      case record::Emit::null_if_absent: type += " | null"; break;
    }
    text += "  " + name + (omitted ? "?: " : ": ") + type + ";\n";
  }
  interfaces_[shape.name] = text + "}\n";
  return shape.name;
}

Result<std::string> TypeScriptTypes::interfaces() const {
  if (!clash_.empty()) return Error{clash_};
  std::string out;
  for (const auto& [name, text] : interfaces_) out += text;
  return out;
}

}  // namespace corvix::tools
