// TypeScript types for codec shapes: a type expression for any shape, and an
// interface for every record met on the way, nested records included.
#pragma once

#include <map>
#include <string>

#include "base/record/shape.h"
#include "core/base.h"

namespace corvix::tools {

class TypeScriptTypes {
 public:
  // The type expression of a value of this shape, as the native side writes it.
  std::string type_of(const record::Shape& shape);
  // Every record met so far as `export interface`, by name; two different
  // records under one name are an error.
  Result<std::string> interfaces() const;

 private:
  std::string interface_of(const record::Shape& shape);

  std::map<std::string, std::string> interfaces_;  // name -> declaration
  std::map<std::string, const record::Shape*> records_;
  std::string clash_;
};

}  // namespace corvix::tools
