// How each kind of member value is read and written: texts, booleans,
// integers of a given width, lists and enumerations. Every codec reads JSON
// text and parsed JSON values (inspected, or consumed so that texts are moved
// out), and writes JSON text and JSON values. Records are codecs too (record.h).
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record/messages.h"
#include "base/record/text_reader.h"
#include "base/record/text_writer.h"

namespace zembrik::record {

using Json = nlohmann::json;

// A parsed value that a reader only inspects (const) or takes over.
template <class J>
concept JsonInput = std::same_as<J, const Json> || std::same_as<J, Json>;

template <class T>
struct Codec;

Unexpected unexpected_of(const Json& value);

inline bool fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

template <>
struct Codec<std::string> {
  static constexpr std::string_view expected = "a string";
  static std::string type_name() { return "string"; }

  static bool read(TextReader& r, std::string& out) {
    if (r.peek() != '"') return r.fail_invalid_type(expected);
    r.bump();
    return r.string_body(out);
  }
  template <JsonInput J>
  static bool read(J& v, std::string& out, std::string& error) {
    if (!v.is_string()) return fail(error, invalid_type(unexpected_of(v), expected));
    if constexpr (std::is_const_v<J>) {
      out = v.template get_ref<const std::string&>();
    } else {
      out = std::move(v.template get_ref<std::string&>());
    }
    return true;
  }
  static void write(TextWriter& w, const std::string& v) { w.string(v); }
  static Json to_value(const std::string& v) { return v; }
};

template <>
struct Codec<bool> {
  static constexpr std::string_view expected = "a boolean";
  static std::string type_name() { return "bool"; }

  static bool read(TextReader& r, bool& out) {
    const int c = r.peek();
    if (c != 't' && c != 'f') return r.fail_invalid_type(expected);
    r.bump();
    out = c == 't';
    return r.literal_rest(out ? "rue" : "alse");
  }
  template <JsonInput J>
  static bool read(J& v, bool& out, std::string& error) {
    if (!v.is_boolean()) return fail(error, invalid_type(unexpected_of(v), expected));
    out = v.template get<bool>();
    return true;
  }
  static void write(TextWriter& w, bool v) { w.boolean(v); }
  static Json to_value(bool v) { return v; }
};

template <class I>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct Codec<I> {
  static constexpr std::string_view expected = integer_name<I>();
  static std::string type_name() { return std::string(expected); }

  // A number of the member's width; fractions and exponents are the wrong kind.
  static bool from_number(const Number& n, I& out, std::string& error) {
    using Lim = std::numeric_limits<I>;
    switch (n.kind) {
      case Number::Kind::unsigned_integer:
        if (n.u > static_cast<std::uint64_t>(Lim::max()))
          return fail(error, invalid_value(Unexpected::of_unsigned(n.u), expected));
        out = static_cast<I>(n.u);
        return true;
      case Number::Kind::signed_integer:
        if (n.i < static_cast<std::int64_t>(Lim::min()) ||
            (Lim::max() <= std::numeric_limits<std::int64_t>::max() && n.i > static_cast<std::int64_t>(Lim::max())))
          return fail(error, invalid_value(Unexpected::of_signed(n.i), expected));
        out = static_cast<I>(n.i);
        return true;
      case Number::Kind::floating:
        break;
    }
    return fail(error, invalid_type(Unexpected::of_float(n.f), expected));
  }

  static bool read(TextReader& r, I& out) {
    const int c = r.peek();
    if (c != '-' && (c < '0' || c > '9')) return r.fail_invalid_type(expected);
    Number n;
    if (!r.number(n)) return false;
    std::string error;
    return from_number(n, out, error) || r.fail_here(std::move(error));
  }
  template <JsonInput J>
  static bool read(J& v, I& out, std::string& error) {
    if (v.is_number_unsigned()) return from_number(Number::of_unsigned(v.template get<std::uint64_t>()), out, error);
    if (v.is_number_integer()) return from_number(Number::of_signed(v.template get<std::int64_t>()), out, error);
    return fail(error, invalid_type(unexpected_of(v), expected));
  }
  static void write(TextWriter& w, I v) {
    if constexpr (std::is_signed_v<I>) {
      w.signed_integer(v);
    } else {
      w.unsigned_integer(v);
    }
  }
  static Json to_value(I v) { return v; }
};

template <class T>
struct Codec<std::vector<T>> {
  static constexpr std::string_view expected = "a sequence";
  static std::string type_name() { return Codec<T>::type_name() + "[]"; }

  static bool read(TextReader& r, std::vector<T>& out) {
    if (r.peek() != '[') return r.fail_invalid_type(expected);
    if (!r.enter()) return false;
    r.bump();
    bool first = true;
    bool more = false;
    for (;;) {
      if (!r.next_element(first, more)) return false;
      if (!more) break;
      if (!Codec<T>::read(r, out.emplace_back())) return false;
    }
    r.leave();
    r.bump();
    return true;
  }
  template <JsonInput J>
  static bool read(J& v, std::vector<T>& out, std::string& error) {
    if (!v.is_array()) return fail(error, invalid_type(unexpected_of(v), expected));
    out.reserve(v.size());
    for (auto& element : v)
      if (!Codec<T>::read(element, out.emplace_back(), error)) return false;
    return true;
  }
  static void write(TextWriter& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& element : v) Codec<T>::write(w, element);
    w.end_array();
  }
  static Json to_value(const std::vector<T>& v) {
    Json out = Json::array();
    for (const auto& element : v) out.push_back(Codec<T>::to_value(element));
    return out;
  }
};

// Exactly N values in an array; an object or a shorter or longer array is refused.
template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static std::string type_name() { return Codec<T>::type_name() + "[" + std::to_string(N) + "]"; }
  static std::string expected() { return "an array of length " + std::to_string(N); }

  static bool read(TextReader& r, std::array<T, N>& out) {
    if (r.peek() != '[') return r.fail_invalid_type(expected());
    if (!r.enter()) return false;
    r.bump();
    bool first = true;
    bool more = true;
    for (std::size_t i = 0; i < N; ++i) {
      if (!r.next_element(first, more)) return false;
      if (!more) {
        r.settle_array_close();
        return r.fail_here(invalid_length(i, expected()));
      }
      if (!Codec<T>::read(r, out[i])) return false;
    }
    r.leave();
    return r.close_array();
  }
  template <JsonInput J>
  static bool read(J& v, std::array<T, N>& out, std::string& error) {
    if (!v.is_array()) return fail(error, invalid_type(unexpected_of(v), expected()));
    if (v.size() < N) return fail(error, invalid_length(v.size(), expected()));
    for (std::size_t i = 0; i < N; ++i)
      if (!Codec<T>::read(v[i], out[i], error)) return false;
    if (v.size() > N) return fail(error, invalid_length(v.size(), "fewer elements in array"));
    return true;
  }
  static void write(TextWriter& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const auto& element : v) Codec<T>::write(w, element);
    w.end_array();
  }
  static Json to_value(const std::array<T, N>& v) {
    Json out = Json::array();
    for (const auto& element : v) out.push_back(Codec<T>::to_value(element));
    return out;
  }
};

// Any JSON value, taken as it is.
template <>
struct Codec<Json> {
  static std::string type_name() { return "json"; }
  template <JsonInput J>
  static bool read(J& v, Json& out, std::string&) {
    if constexpr (std::is_const_v<J>) {
      out = v;
    } else {
      out = std::move(v);
    }
    return true;
  }
  static bool read(TextReader& r, Json& out) {
    std::string_view text;
    if (!r.value_text(text)) return false;
    out = Json::parse(text, nullptr, false);
    return !out.is_discarded() || r.fail_here("invalid JSON value");
  }
  static void write(TextWriter& w, const Json& v) { w.json_text(v.dump(-1, ' ', false, Json::error_handler_t::replace)); }
  static Json to_value(const Json& v) { return v; }
};

// An enumeration names its values, in declaration order, by specialising
// EnumNames with `static constexpr std::array<std::string_view, N> names`.
template <class E>
struct EnumNames;

template <class E>
concept Enumeration = std::is_enum_v<E> && requires { EnumNames<E>::names; };

template <Enumeration E>
struct Codec<E> {
  static std::string type_name() { return "string"; }
  static constexpr auto& names = EnumNames<E>::names;

  static std::optional<E> find(std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<E>(i);
    return std::nullopt;
  }
  static std::string unknown(std::string_view name) { return unknown_variant(name, names); }

  // A name string, or an object whose only member is a name with null.
  static bool read(TextReader& r, E& out) {
    const int c = r.peek();
    if (c == '"') {
      r.bump();
      return variant(r, out);
    }
    if (c != '{') return r.fail_peek(c == TextReader::kEnd ? Syntax::eof_while_parsing_value : Syntax::expected_some_value);
    if (!r.enter()) return false;
    r.bump();
    if (r.peek() != '"') return r.fail_invalid_type("variant identifier");
    r.bump();
    if (!variant(r, out) || !r.colon()) return false;
    if (r.peek() != 'n') return r.fail_invalid_type("unit");
    r.bump();
    if (!r.literal_rest("ull")) return false;
    r.leave();
    const int close = r.peek();
    if (close == '}') {
      r.bump();
      return true;
    }
    return r.fail_here(close == TextReader::kEnd ? Syntax::eof_while_parsing_object : Syntax::expected_some_value);
  }
  template <JsonInput J>
  static bool read(J& v, E& out, std::string& error) {
    if (v.is_string()) return variant(v.template get_ref<const std::string&>(), out, error);
    if (!v.is_object()) return fail(error, invalid_type(unexpected_of(v), "string or map"));
    if (v.size() != 1) return fail(error, invalid_value(Unexpected::map(), "map with a single key"));
    const auto member = v.begin();
    if (!variant(member.key(), out, error)) return false;
    if (!member->is_null()) return fail(error, invalid_type(unexpected_of(*member), "unit"));
    return true;
  }
  static void write(TextWriter& w, E v) { w.string(names[static_cast<std::size_t>(v)]); }
  static Json to_value(E v) { return std::string(names[static_cast<std::size_t>(v)]); }

 private:
  static bool variant(TextReader& r, E& out) {
    std::string_view name;
    if (!r.string_view_body(name)) return false;
    const auto found = find(name);
    if (!found) return r.fail_here(unknown(name));
    out = *found;
    return true;
  }
  static bool variant(std::string_view name, E& out, std::string& error) {
    const auto found = find(name);
    if (!found) return fail(error, unknown(name));
    out = *found;
    return true;
  }
};

}  // namespace zembrik::record
