// TypeScript types for codec shapes: a type expression for any shape, and an
// interface for every record met on the way, nested records included.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/record/shape.h"
#include "core/base.h"

namespace corvix::tools {

class TypeScriptTypes {
 public:
  // Whether a type describes a value as the native side writes it, or as a
  // command may be sent it.
  enum class Side : std::uint8_t { answered, sent };

  // The type expression of a value of this shape.
  std::string type_of(const record::Shape& shape, Side side = Side::answered);
  // A record's members as an object type written in place: a command's
  // arguments, where an optional member may be left out or sent as null.
  std::string arguments_of(const record::Shape& shape);
  // Every record met so far as `export interface`, by name; two different
  // records under one name are an error.
  Result<std::string> interfaces() const;

 private:
  std::string interface_of(const record::Shape& shape);
  std::string sent_interface_of(const record::Shape& shape);
  std::string sent_member(const record::MemberShape& member);
  std::string named_json(const record::Shape& shape);

  std::map<std::string, std::string> interfaces_;  // name -> declaration (records and named JSON)
  std::map<std::string, const record::Shape*> records_;
  std::string clash_;
};

}  // namespace corvix::tools
