// The record engine. A record type describes its members once, in declaration
// order, by specialising Describe, most often in one line:
//
//   ZEMBRIK_RECORD(corvix::TabGroup, id, name, collapsed);
//
// and every reader and writer follows from that table. Records are read from
// a JSON object (members matched by exact name, unknown ones skipped, a repeated
// one refused in text) or from a JSON array (members by position), and written
// as objects in declaration order, optional members only when they hold a value.
// A required member must be given; a defaulted one takes the value that the
// record's default constructor gives it; an optional one is a std::optional,
// none when absent or null. Writers leave an optional member out when it is
// none, except a nullable one (result records), which is written as null; a
// defaulted list may be declared to be left out while it is empty.
#pragma once

#include <array>
#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/record/codec.h"
#include "base/record/name_index.h"
#include "base/result.h"

namespace zembrik::record {

enum class Presence : std::uint8_t { required, defaulted, optional };
enum class Emit : std::uint8_t { always, if_present, if_not_empty, null_if_absent };

struct Shape;
template <class T>
const Shape& shape_of();

template <class R>
struct Field {
  std::string_view name;
  Presence presence;
  bool (*read_text)(TextReader&, R&);
  bool (*read_inspected)(const Json&, R&, std::string&);
  bool (*read_taken)(Json&, R&, std::string&);
  bool (*written)(const R&);
  void (*write)(TextWriter&, const R&);
  Json (*to_value)(const R&);
  std::string (*type_name)();  // the member's type as the command contract names it
  Emit emit;
  const Shape& (*shape)();  // the member's value type (an optional's inner type)
};

template <class R>
struct Describe;

template <class R>
concept Described = requires { Describe<R>::fields; Describe<R>::name; };

template <class M>
struct MemberPointer;
template <class R, class T>
struct MemberPointer<T R::*> {
  using record = R;
  using type = T;
};

template <class T>
struct OptionalOf {
  using type = void;
};
template <class T>
struct OptionalOf<std::optional<T>> {
  using type = T;
};

constexpr bool presence_is_optional(Emit rule) { return rule == Emit::if_present || rule == Emit::null_if_absent; }

template <auto Member, Emit Rule>
struct FieldOps {
  using R = typename MemberPointer<decltype(Member)>::record;
  using T = typename MemberPointer<decltype(Member)>::type;
  using Inner = typename OptionalOf<T>::type;
  static constexpr bool kOptional = !std::is_void_v<Inner>;

  static bool read_text(TextReader& r, R& rec) {
    if constexpr (kOptional) {
      if (r.peek() == 'n') {
        r.bump();
        (rec.*Member).reset();
        return r.literal_rest("ull");
      }
      return Codec<Inner>::read(r, (rec.*Member).emplace());
    } else {
      if constexpr (Described<T>) rec.*Member = T{};
      return Codec<T>::read(r, rec.*Member);
    }
  }
  template <JsonInput J>
  static bool read_value(J& v, R& rec, std::string& error) {
    if constexpr (kOptional) {
      if (v.is_null()) {
        (rec.*Member).reset();
        return true;
      }
      return Codec<Inner>::read(v, (rec.*Member).emplace(), error);
    } else {
      if constexpr (Described<T>) rec.*Member = T{};
      return Codec<T>::read(v, rec.*Member, error);
    }
  }
  static bool written(const R& rec) {
    if constexpr (Rule == Emit::if_present) {
      return (rec.*Member).has_value();
    } else if constexpr (Rule == Emit::if_not_empty) {
      return !(rec.*Member).empty();
    } else {
      return true;
    }
  }
  static void write(TextWriter& w, const R& rec) {
    if constexpr (kOptional) {
      if (!(rec.*Member)) return w.null();
      Codec<Inner>::write(w, *(rec.*Member));
    } else {
      Codec<T>::write(w, rec.*Member);
    }
  }
  static Json to_value(const R& rec) {
    if constexpr (kOptional) {
      if (!(rec.*Member)) return nullptr;
      return Codec<Inner>::to_value(*(rec.*Member));
    } else {
      return Codec<T>::to_value(rec.*Member);
    }
  }
};

template <auto Member, Emit Rule>
constexpr auto make_field(std::string_view name, Presence presence) {
  using Ops = FieldOps<Member, Rule>;
  static_assert(Ops::kOptional == (presence_is_optional(Rule)), "optional members are std::optional");
  return Field<typename Ops::R>{name,
                                presence,
                                &Ops::read_text,
                                &Ops::template read_value<const Json>,
                                &Ops::template read_value<Json>,
                                &Ops::written,
                                &Ops::write,
                                &Ops::to_value,
                                &Codec<std::conditional_t<Ops::kOptional, typename Ops::Inner, typename Ops::T>>::type_name,
                                Rule,
                                &shape_of<std::conditional_t<Ops::kOptional, typename Ops::Inner, typename Ops::T>>};
}

template <auto Member>
constexpr auto required_field(std::string_view name) {
  return make_field<Member, Emit::always>(name, Presence::required);
}
template <auto Member>
constexpr auto defaulted_field(std::string_view name) {
  return make_field<Member, Emit::always>(name, Presence::defaulted);
}
// A defaulted list that writers leave out while it is empty.
template <auto Member>
constexpr auto defaulted_field_omitted_when_empty(std::string_view name) {
  return make_field<Member, Emit::if_not_empty>(name, Presence::defaulted);
}
template <auto Member>
constexpr auto optional_field(std::string_view name) {
  return make_field<Member, Emit::if_present>(name, Presence::optional);
}
// An optional member that writers emit as null when it is none.
template <auto Member>
constexpr auto nullable_field(std::string_view name) {
  return make_field<Member, Emit::null_if_absent>(name, Presence::optional);
}

// What a member's type does not tell: a JSON key other than the member's name,
// and a presence other than the one its type gives (required, or optional for
// a std::optional).
struct JsonKey {
  std::string_view text;
};
constexpr JsonKey json_key(std::string_view text) { return JsonKey{text}; }

struct DefaultedTag {};
struct DefaultedOmittedWhenEmptyTag {};
struct NullableTag {};
inline constexpr DefaultedTag defaulted{};
inline constexpr DefaultedOmittedWhenEmptyTag defaulted_omitted_when_empty{};
inline constexpr NullableTag nullable{};

template <class Option>
constexpr bool is_presence_option = std::is_same_v<Option, DefaultedTag> ||
                                    std::is_same_v<Option, DefaultedOmittedWhenEmptyTag> ||
                                    std::is_same_v<Option, NullableTag>;

constexpr std::string_view key_from(JsonKey option, std::string_view) { return option.text; }
template <class Option>
constexpr std::string_view key_from(Option, std::string_view key) {
  return key;
}

// A member whose JSON key is its name unless a json_key is given, and whose
// presence follows from its type unless defaulted, defaulted_omitted_when_empty
// or nullable is given.
template <auto Member, class... Options>
constexpr auto field(std::string_view member_name, Options... options) {
  static_assert(((is_presence_option<Options> || std::is_same_v<Options, JsonKey>) && ...),
                "member options are json_key, defaulted, defaulted_omitted_when_empty and nullable");
  static_assert((0 + ... + int(is_presence_option<Options>)) <= 1, "a member takes one presence");
  static_assert((0 + ... + int(std::is_same_v<Options, JsonKey>)) <= 1, "a member takes one key");
  std::string_view key = member_name;
  ((key = key_from(options, key)), ...);
  if constexpr ((std::is_same_v<Options, DefaultedTag> || ...)) {
    return defaulted_field<Member>(key);
  } else if constexpr ((std::is_same_v<Options, DefaultedOmittedWhenEmptyTag> || ...)) {
    return defaulted_field_omitted_when_empty<Member>(key);
  } else if constexpr ((std::is_same_v<Options, NullableTag> || ...)) {
    return nullable_field<Member>(key);
  } else if constexpr (FieldOps<Member, Emit::always>::kOptional) {
    return optional_field<Member>(key);
  } else {
    return required_field<Member>(key);
  }
}

// "corvix::TabGroup" -> "TabGroup": the name a record goes by in messages and
// in the command contract.
constexpr std::string_view unqualified_name(std::string_view type) {
  const std::size_t colon = type.rfind(':');
  return colon == std::string_view::npos ? type : type.substr(colon + 1);
}

// Readers fill a default-constructed record; a failed read leaves it unusable.
template <Described R>
struct Codec<R> {
  using D = Describe<R>;
  static constexpr std::size_t kCount = D::fields.size();
  static_assert(kCount < 0xFFFF);

  static const NameIndex& index() {
    static const NameIndex instance = [] {
      std::array<std::string_view, kCount> names;
      for (std::size_t i = 0; i < kCount; ++i) names[i] = D::fields[i].name;
      return NameIndex(names);
    }();
    return instance;
  }

  static std::string description() { return "struct " + std::string(D::name); }
  static std::string type_name() { return std::string(D::name); }
  static std::string array_description() {
    return description() + " with " + std::to_string(kCount) + " elements";
  }

  static bool read(TextReader& r, R& out) {
    const int c = r.peek();
    if (c == '{') return read_object(r, out);
    if (c == '[') return read_array(r, out);
    return r.fail_invalid_type(description());
  }

  template <JsonInput J>
  static bool read(J& v, R& out, std::string& error) {
    if (v.is_object()) {
      std::bitset<kCount> seen;
      for (auto it = v.begin(); it != v.end(); ++it) {
        const std::size_t i = index().find(it.key());
        if (i == kCount) continue;
        seen.set(i);
        if (!read_member(D::fields[i], *it, out, error)) return false;
      }
      if (const auto missing = first_missing(seen)) return fail(error, missing_field(D::fields[*missing].name));
      return true;
    }
    if (v.is_array()) {
      const std::size_t length = v.size();
      for (std::size_t i = 0; i < kCount; ++i) {
        if (i < length) {
          if (!read_member(D::fields[i], v[i], out, error)) return false;
        } else if (D::fields[i].presence != Presence::defaulted) {
          return fail(error, invalid_length(i, array_description()));
        }
      }
      if (length > kCount) return fail(error, invalid_length(length, "fewer elements in array"));
      return true;
    }
    return fail(error, invalid_type(unexpected_of(v), description()));
  }

  static void write(TextWriter& w, const R& rec) {
    w.begin_object();
    for (const auto& field : D::fields) {
      if (!field.written(rec)) continue;
      w.key(field.name);
      field.write(w, rec);
    }
    w.end_object();
  }

  static Json to_value(const R& rec) {
    Json out = Json::object();
    for (const auto& field : D::fields)
      if (field.written(rec)) out.emplace(std::string(field.name), field.to_value(rec));
    return out;
  }

 private:
  template <JsonInput J>
  static bool read_member(const Field<R>& field, J& v, R& out, std::string& error) {
    if constexpr (std::is_const_v<J>) {
      return field.read_inspected(v, out, error);
    } else {
      return field.read_taken(v, out, error);
    }
  }

  static std::optional<std::size_t> first_missing(const std::bitset<kCount>& seen) {
    for (std::size_t i = 0; i < kCount; ++i)
      if (!seen[i] && D::fields[i].presence == Presence::required) return i;
    return std::nullopt;
  }

  static bool read_object(TextReader& r, R& out) {
    if (!r.enter()) return false;
    r.bump();
    std::bitset<kCount> seen;
    bool first = true;
    bool more = false;
    for (;;) {
      if (!r.next_member(first, more)) return false;
      if (!more) break;
      r.bump();
      std::string_view key;
      if (!r.string_view_body(key)) return false;
      const std::size_t i = index().find(key);
      if (i == kCount) {
        if (!r.colon() || !r.skip_value()) return false;
        continue;
      }
      if (seen[i]) {
        r.settle_object_close();
        return r.fail_here(duplicate_field(D::fields[i].name));
      }
      seen.set(i);
      if (!r.colon() || !D::fields[i].read_text(r, out)) return false;
    }
    r.leave();
    r.bump();
    if (const auto missing = first_missing(seen)) return r.fail_here(missing_field(D::fields[*missing].name));
    return true;
  }

  static bool read_array(TextReader& r, R& out) {
    if (!r.enter()) return false;
    r.bump();
    bool first = true;
    bool more = true;
    for (std::size_t i = 0; i < kCount; ++i) {
      if (more && !r.next_element(first, more)) return false;
      if (more) {
        if (!D::fields[i].read_text(r, out)) return false;
      } else if (D::fields[i].presence != Presence::defaulted) {
        r.settle_array_close();
        return r.fail_here(invalid_length(i, array_description()));
      }
    }
    r.leave();
    return r.close_array();
  }
};

// ---- Entry points, for records and for every other codec type ----

// The whole text is one value: only whitespace may follow it.
template <class T>
Result<T> from_text(std::string_view text) {
  TextReader reader(text);
  T out{};
  if (!Codec<T>::read(reader, out) || !reader.finish()) return Error{reader.error()};
  return out;
}

// Reads from a parsed value that stays as it is.
template <class T>
Result<T> from_value(const Json& value) {
  T out{};
  std::string error;
  if (!Codec<T>::read(value, out, error)) return Error{std::move(error)};
  return out;
}

// Reads from a parsed value whose texts are moved into the result.
template <class T>
Result<T> from_value(Json&& value) {
  Json& taken = value;
  T out{};
  std::string error;
  if (!Codec<T>::read(taken, out, error)) return Error{std::move(error)};
  return out;
}

template <class T>
std::string to_text(const T& value, Style style) {
  TextWriter writer(style);
  Codec<T>::write(writer, value);
  return writer.take();
}

template <class T>
Json to_value(const T& value) {
  return Codec<T>::to_value(value);
}

// A member name's position in declaration order, or the member count for a
// name that the record does not have.
template <Described R>
std::size_t field_index(std::string_view name) {
  return Codec<R>::index().find(name);
}

}  // namespace zembrik::record

// Describes a record in one line, inside namespace zembrik::record:
//
//   ZEMBRIK_RECORD(corvix::BatchExecResult, tabId, ok, (stdoutText, json_key("stdout")),
//                  (exitCode, nullable), durationMs);
//
// Members are listed in declaration order. A bare member takes its name as key
// and its presence from its type; a parenthesised one adds the options that
// field() takes. The record's name is the type's name without its namespace.
#define ZEMBRIK_RECORD(Type, ...)                                                        \
  template <>                                                                            \
  struct Describe<Type> {                                                                \
    using R = Type;                                                                      \
    static constexpr std::string_view name = ::zembrik::record::unqualified_name(#Type); \
    static constexpr std::array fields{                                                  \
        ZEMBRIK_RECORD_FOR_EACH_(ZEMBRIK_RECORD_FIELD_, __VA_ARGS__)};                   \
  }

#define ZEMBRIK_RECORD_FIELD_(member) \
  ZEMBRIK_RECORD_CAT_(ZEMBRIK_RECORD_FIELD_, ZEMBRIK_RECORD_IS_PAREN_(member))(member)
#define ZEMBRIK_RECORD_FIELD_0(member) ::zembrik::record::field<&R::member>(#member)
#define ZEMBRIK_RECORD_FIELD_1(member) ZEMBRIK_RECORD_FIELD_WITH_ member
#define ZEMBRIK_RECORD_FIELD_WITH_(member, ...) ::zembrik::record::field<&R::member>(#member, __VA_ARGS__)

// 1 for a parenthesised argument, 0 for a bare one.
#define ZEMBRIK_RECORD_IS_PAREN_(x) ZEMBRIK_RECORD_SECOND_(ZEMBRIK_RECORD_PAREN_PROBE_ x, 0, )
#define ZEMBRIK_RECORD_PAREN_PROBE_(...) ~, 1
#define ZEMBRIK_RECORD_SECOND_(...) ZEMBRIK_RECORD_SECOND_OF_(__VA_ARGS__)
#define ZEMBRIK_RECORD_SECOND_OF_(a, b, ...) b
#define ZEMBRIK_RECORD_CAT_(a, b) ZEMBRIK_RECORD_CAT_OF_(a, b)
#define ZEMBRIK_RECORD_CAT_OF_(a, b) a##b

// Applies macro to each argument, joined by commas; up to 86 arguments (a
// longer list fails to compile).
#define ZEMBRIK_RECORD_FOR_EACH_(macro, ...) \
  __VA_OPT__(ZEMBRIK_RECORD_EXPAND_(ZEMBRIK_RECORD_FOR_EACH_STEP_(macro, __VA_ARGS__)))
#define ZEMBRIK_RECORD_FOR_EACH_STEP_(macro, first, ...) \
  macro(first) __VA_OPT__(, ZEMBRIK_RECORD_FOR_EACH_AGAIN_ ZEMBRIK_RECORD_PARENS_(macro, __VA_ARGS__))
#define ZEMBRIK_RECORD_FOR_EACH_AGAIN_() ZEMBRIK_RECORD_FOR_EACH_STEP_
#define ZEMBRIK_RECORD_PARENS_ ()
#define ZEMBRIK_RECORD_EXPAND_(...) \
  ZEMBRIK_RECORD_EXPAND3_(ZEMBRIK_RECORD_EXPAND3_(ZEMBRIK_RECORD_EXPAND3_(ZEMBRIK_RECORD_EXPAND3_(__VA_ARGS__))))
#define ZEMBRIK_RECORD_EXPAND3_(...) \
  ZEMBRIK_RECORD_EXPAND2_(ZEMBRIK_RECORD_EXPAND2_(ZEMBRIK_RECORD_EXPAND2_(ZEMBRIK_RECORD_EXPAND2_(__VA_ARGS__))))
#define ZEMBRIK_RECORD_EXPAND2_(...) \
  ZEMBRIK_RECORD_EXPAND1_(ZEMBRIK_RECORD_EXPAND1_(ZEMBRIK_RECORD_EXPAND1_(ZEMBRIK_RECORD_EXPAND1_(__VA_ARGS__))))
#define ZEMBRIK_RECORD_EXPAND1_(...) __VA_ARGS__

#include "base/record/shape.h"
