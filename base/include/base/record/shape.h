// The shape of a codec type as a tree that tools walk: what kind of value it
// is, the element of a list, the names of an enumeration and the members of a
// record with their presence. Shapes are built on first use and live as long
// as the program; a record that holds itself (through a list) is fine, since
// members name their shape through a function.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/record/record.h"

namespace zembrik::record {

struct Shape;
using ShapeOf = const Shape& (*)();

struct MemberShape {
  std::string_view name;
  Presence presence;
  Emit emit;
  ShapeOf shape;
};

struct Shape {
  // floating: a number with a fraction, which no codec reads; only the shape
  // of an answer written by hand has one.
  enum class Kind : std::uint8_t { null, string, boolean, integer, floating, json, or_null, list, fixed_list, enumeration, record };
  Kind kind = Kind::null;
  std::string name;                       // the codec's type name (a record's own name)
  ShapeOf element = nullptr;              // or_null, list, fixed_list
  std::size_t length = 0;                 // fixed_list
  std::vector<std::string_view> values;   // enumeration
  std::vector<MemberShape> members;       // record
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

inline Shape leaf_shape(Shape::Kind kind, std::string name, ShapeOf element = nullptr, std::size_t length = 0) {
  Shape out;
  out.kind = kind;
  out.name = std::move(name);
  out.element = element;
  out.length = length;
  return out;
}

template <class T>
Shape make_shape() {
  if constexpr (std::is_void_v<T>) {
    return leaf_shape(Shape::Kind::null, "null");
  } else if constexpr (std::is_same_v<T, std::string>) {
    return leaf_shape(Shape::Kind::string, Codec<T>::type_name());
  } else if constexpr (std::is_same_v<T, bool>) {
    return leaf_shape(Shape::Kind::boolean, Codec<T>::type_name());
  } else if constexpr (std::is_same_v<T, Json>) {
    return leaf_shape(Shape::Kind::json, Codec<T>::type_name());
  } else if constexpr (!std::is_void_v<typename OptionalOf<T>::type>) {
    return leaf_shape(Shape::Kind::or_null, Codec<typename OptionalOf<T>::type>::type_name() + "?", &shape_of<typename OptionalOf<T>::type>);
  } else if constexpr (IsVector<T>::value) {
    return leaf_shape(Shape::Kind::list, Codec<T>::type_name(), &shape_of<typename T::value_type>);
  } else if constexpr (IsArray<T>::value) {
    return leaf_shape(Shape::Kind::fixed_list, Codec<T>::type_name(), &shape_of<typename T::value_type>, std::tuple_size_v<T>);
  } else if constexpr (Enumeration<T>) {
    Shape out = leaf_shape(Shape::Kind::enumeration, Codec<T>::type_name());
    out.values.assign(Codec<T>::names.begin(), Codec<T>::names.end());
    return out;
  } else if constexpr (Described<T>) {
    Shape out = leaf_shape(Shape::Kind::record, Codec<T>::type_name());
    for (const auto& field : Describe<T>::fields) out.members.push_back({field.name, field.presence, field.emit, field.shape});
    return out;
  } else if constexpr (std::is_floating_point_v<T>) {
    return leaf_shape(Shape::Kind::floating, "f64");
  } else {
    static_assert(std::is_integral_v<T>, "a codec type");
    return leaf_shape(Shape::Kind::integer, Codec<T>::type_name());
  }
}

template <class T>
const Shape& shape_of() {
  static const Shape made = make_shape<T>();
  return made;
}

}  // namespace zembrik::record
