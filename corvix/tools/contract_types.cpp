#include "contract_types.h"

#include <cctype>
#include <set>

namespace corvix::tools {

namespace {

using Kind = record::Shape::Kind;

bool is_identifier(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
  for (const char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') return false;
  return true;
}

std::string quoted_member(std::string_view name) {
  return is_identifier(name) ? std::string(name) : "'" + std::string(name) + "'";
}

// An element type inside `[]` keeps its union together.
std::string grouped(const std::string& type) {
  return type.find(" | ") == std::string::npos ? type : "(" + type + ")";
}

// Whether a value of this shape is sent to a command as it is answered: no
// member of a record in it may be left out or is left out of answers. A
// record met again inside itself answers for itself where it was first met.
bool same_when_sent(const record::Shape& shape, std::set<const record::Shape*>& met) {
  switch (shape.kind) {
    case Kind::or_null:
    case Kind::list:
    case Kind::fixed_list: return same_when_sent(shape.element(), met);
    case Kind::record:
      if (!met.insert(&shape).second) return true;
      for (const auto& member : shape.members)
        if (member.presence != record::Presence::required || member.emit != record::Emit::always ||
            !same_when_sent(member.shape(), met))
          return false;
      return true;
    default: return true;
  }
}

bool same_when_sent(const record::Shape& shape) {
  std::set<const record::Shape*> met;
  return same_when_sent(shape, met);
}

}  // namespace

std::string TypeScriptTypes::type_of(const record::Shape& shape, Side side) {
  switch (shape.kind) {
    case Kind::null: return "null";
    case Kind::string: return "string";
    case Kind::boolean: return "boolean";
    case Kind::integer:
    case Kind::floating: return "number";
    case Kind::json: return shape.name == record::shape_of<record::Json>().name ? "unknown" : named_json(shape);
    case Kind::or_null: return type_of(shape.element(), side) + " | null";
    case Kind::list: return grouped(type_of(shape.element(), side)) + "[]";
    case Kind::fixed_list: {
      const std::string element = type_of(shape.element(), side);
      std::string tuple = "[";
      for (std::size_t i = 0; i < shape.length; ++i) tuple += (i ? ", " : "") + element;
      return tuple + "]";
    }
    case Kind::enumeration: {
      std::string values;
      for (const auto value : shape.values) values += (values.empty() ? "'" : " | '") + std::string(value) + "'";
      return values;
    }
    case Kind::record: return side == Side::sent && !same_when_sent(shape) ? sent_interface_of(shape) : interface_of(shape);
  }
  return "unknown";
}

// A JSON value of no fixed shape that has a name of its own: an object whose
// members someone else defines.
std::string TypeScriptTypes::named_json(const record::Shape& shape) {
  const auto [known, added] = records_.emplace(shape.name, &shape);
  if (!added && known->second != &shape && clash_.empty()) clash_ = "two records are named " + shape.name;
  if (added) interfaces_[shape.name] = "export type " + shape.name + " = { [key: string]: unknown };\n";
  return shape.name;
}

std::string TypeScriptTypes::arguments_of(const record::Shape& shape) {
  if (shape.kind != Kind::record || shape.members.empty()) return "Record<string, never>";
  std::string text = "{";
  for (const auto& member : shape.members) {
    text += std::string(text.size() > 1 ? ";" : "") + " " + sent_member(member);
  }
  return text + " }";
}

std::string TypeScriptTypes::interface_of(const record::Shape& shape) {
  const auto [known, added] = records_.emplace(shape.name, &shape);
  if (!added) {
    if (known->second != &shape && clash_.empty()) clash_ = "two records are named " + shape.name;
    return shape.name;
  }
  std::string text = "export interface " + shape.name + " {\n";
  for (const auto& member : shape.members) {
    const std::string name = quoted_member(member.name);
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

// A member as a command reads it: one with a default may be left out, an
// optional one left out or sent as null.
std::string TypeScriptTypes::sent_member(const record::MemberShape& member) {
  const std::string type = type_of(member.shape(), Side::sent);
  switch (member.presence) {
    case record::Presence::required: return quoted_member(member.name) + ": " + type;
    case record::Presence::defaulted: return quoted_member(member.name) + "?: " + type;
    case record::Presence::optional: break;
  }
  return quoted_member(member.name) + "?: " + type + (type.ends_with(" | null") ? "" : " | null");
}

// The record as a command reads it, named with "Input": a member with a
// default or an optional one may be left out.
std::string TypeScriptTypes::sent_interface_of(const record::Shape& shape) {
  const std::string name = shape.name + "Input";
  const auto [known, added] = records_.emplace(name, &shape);
  if (!added) {
    if (known->second != &shape && clash_.empty()) clash_ = "two records are named " + name;
    return name;
  }
  std::string text = "export interface " + name + " {\n";
  for (const auto& member : shape.members) text += "  " + sent_member(member) + ";\n";
  interfaces_[name] = text + "}\n";
  return name;
}

Result<std::string> TypeScriptTypes::interfaces() const {
  if (!clash_.empty()) return Error{clash_};
  std::string out;
  for (const auto& [name, text] : interfaces_) out += text;
  return out;
}

}  // namespace corvix::tools
